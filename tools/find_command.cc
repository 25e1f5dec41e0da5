// rollbook-tool find TEXT [DIR]: every record with TEXT in any field or the memo, case and
// accents ignored; phone numbers match on their digits.
#include <ostream>

#include "platform/day_number.h"
#include "tools/cli.h"
#include "tools/file_set.h"
#include "tools/phone.h"
#include "tools/tool.h"
#include "tools/transliterate.h"
#include "tools/utf8.h"

namespace rollbook::tools {
namespace {

constexpr const char* kHelp =
    "Usage: rollbook-tool find TEXT [DIR]\n"
    "Lists every record of the file set in DIR with TEXT in a name, the address, the city and\n"
    "province, the postal code, the birth date (1959-10-31 or October 31, 1959), the free line\n"
    "or the memo. Case and accents are ignored (\"emile\" finds \"Émile\"); the phone number\n"
    "matches on digits alone (\"416 555\" finds \"(416)555-1234\").\n"
    "\n"
    "Exit status: 0 when a record was found, 1 when none was, 2 on a usage error.\n";

constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

std::u32string Fold(std::string_view utf8) { return FoldForSearch(DecodeUtf8(utf8)); }

bool Matches(const BookRecord& r, const std::u32string& folded, const std::string& digits) {
  const store::AddressRecord& a = r.record;
  std::string text = FieldUtf8(a.LNAME) + "\n" + FieldUtf8(a.FNAME) + "\n" + FieldUtf8(a.ADDRESS) +
                     "\n" + FieldUtf8(a.CITY_PROV) + "\n" + FieldUtf8(a.POSTALCODE) + "\n" +
                     FieldUtf8(a.MISCELLANEOU);
  for (const std::string& line : MemoLinesUtf8(r.memo)) text += "\n" + line;
  if (auto date = platform::DateOfDay(a.BIRTHDATE); date && a.BIRTHDATE != 0) {
    char iso[16];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", date->year, date->month, date->day);
    text += "\n" + std::string(iso) + "\n" + kMonths[date->month - 1] + " " +
            std::to_string(date->day) + ", " + std::to_string(date->year);
  }
  if (Fold(text).find(folded) != std::u32string::npos) return true;
  return !digits.empty() && PhoneDigits(store::View(a.PHONE)).find(digits) != std::string::npos;
}

std::string Line(const BookRecord& r) {
  const store::AddressRecord& a = r.record;
  std::string last = FieldUtf8(a.LNAME), first = FieldUtf8(a.FNAME);
  std::string out = last.empty() ? first : first.empty() ? last : last + ", " + first;
  for (const std::string& part : {PictureToDisplay(store::View(a.PHONE)), FieldUtf8(a.ADDRESS),
                                  FieldUtf8(a.CITY_PROV), FieldUtf8(a.POSTALCODE)}) {
    if (part.empty()) continue;
    out += (out.empty() ? "" : "  ") + part;
  }
  return out;
}

}  // namespace

int RunFind(const std::vector<std::string>& args, ToolEnv& env) {
  ParsedArgs parsed = ParseArgs(args, {});
  if (parsed.help) {
    env.out << kHelp;
    return kExitOk;
  }
  if (!parsed.error.empty()) return UsageError(env, "find", parsed.error);
  if (parsed.positional.empty()) return UsageError(env, "find", "the text to find is missing");
  if (parsed.positional.size() > 2) return UsageError(env, "find", "too many arguments");
  const std::string& query = parsed.positional[0];
  std::u32string folded = Fold(store::Trim(query));
  if (folded.empty()) return UsageError(env, "find", "the text to find is empty");
  std::string dir = parsed.positional.size() > 1 ? parsed.positional[1] : ".";

  int found = 0;
  try {
    OpenedSet set;
    if (!OpenForReading(env, dir, &set)) return kExitFinding;
    std::string digits = PhoneDigits(query);
    for (const BookRecord& r : ReadAllRecords(*set.file)) {
      if (!Matches(r, folded, digits)) continue;
      env.out << Line(r) << "\n";
      ++found;
    }
  } catch (const StoreFailure& e) {
    Complain(env, DescribeStoreError(e.error, e.text));
    return kExitFinding;
  }
  return found > 0 ? kExitOk : kExitFinding;
}

}  // namespace rollbook::tools
