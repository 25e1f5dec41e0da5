// rollbook-tool find TEXT [DIR]: every record with TEXT in any field or the memo, case and
// accents ignored; phone numbers match on their digits.
#include <array>
#include <functional>
#include <ostream>

#include "platform/day_number.h"
#include "tools/cli.h"
#include "tools/file_set.h"
#include "tools/phone.h"
#include "tools/tool.h"
#include "tools/transliterate.h"
#include "tools/utf8.h"
#include "tools/visible_text.h"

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

// The searched lines of a record, in code page 437, one by one until `line` returns true: the
// names, the address, the city, the postal code, the free line and the memo lines up to the last
// that is not blank (each without its trailing blanks), and the birth date in its two spellings.
// True when a line did.
bool AnyLine(const BookRecord& r, const std::function<bool(std::string_view)>& line) {
  const store::AddressRecord& a = r.record;
  for (std::string_view field :
       {store::View(a.LNAME), store::View(a.FNAME), store::View(a.ADDRESS),
        store::View(a.CITY_PROV), store::View(a.POSTALCODE), store::View(a.MISCELLANEOU)}) {
    if (line(store::TrimRight(field))) return true;
  }
  int last = store::kMemoLines;
  while (last >= 1 && store::TrimRight(store::View(store::MemoLine(r.memo, last))).empty()) {
    --last;
  }
  for (int n = 1; n <= last; ++n) {
    if (line(store::TrimRight(store::View(store::MemoLine(r.memo, n))))) return true;
  }
  if (auto date = platform::DateOfDay(a.BIRTHDATE); date && a.BIRTHDATE != 0) {
    char iso[16], spelled[40];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", date->year, date->month, date->day);
    std::snprintf(spelled, sizeof spelled, "%s %d, %d", kMonths[date->month - 1], date->day,
                  date->year);
    if (line(iso) || line(spelled)) return true;
  }
  return false;
}

// The bytes whose folded form holds the first character of the folded query: a record with none
// of them in its fields or memo cannot hold the query there.
using FirstBytes = std::array<bool, 256>;
FirstBytes BytesFoldingTo(char32_t first) {
  FirstBytes bytes{};
  std::u32string folded;
  for (int b = 0; b < 256; ++b) {
    folded.clear();
    const char c = static_cast<char>(b);
    AppendFoldedCp437(std::string_view(&c, 1), &folded);
    bytes[static_cast<size_t>(b)] = folded.find(first) != std::u32string::npos;
  }
  return bytes;
}

// Whether the folded text of the record holds `folded`. A query without a line break cannot
// reach across two of the record's lines, so each line is looked at on its own, and folded only
// when it holds a byte that folds to the query's first character.
bool Holds(const BookRecord& r, const std::u32string& folded, const FirstBytes& first,
           std::u32string* text) {
  text->clear();
  if (folded.find(U'\n') != std::u32string::npos) {  // the lines joined, one after another
    bool first_line = true;
    AnyLine(r, [&](std::string_view cp437) {
      if (!first_line) text->push_back(U'\n');
      first_line = false;
      AppendFoldedCp437(cp437, text);
      return false;
    });
    return text->find(folded) != std::u32string::npos;
  }
  return AnyLine(r, [&](std::string_view cp437) {
    bool may = false;
    for (char c : cp437) may |= first[static_cast<uint8_t>(c)];
    if (!may) return false;
    text->clear();
    AppendFoldedCp437(cp437, text);
    return text->find(folded) != std::u32string::npos;
  });
}

bool Matches(const BookRecord& r, const std::u32string& folded, const FirstBytes& first,
             const std::string& digits, std::u32string* text) {
  if (Holds(r, folded, first, text)) return true;
  const store::AddressRecord& a = r.record;
  return !digits.empty() && PhoneDigits(store::View(a.PHONE)).find(digits) != std::string::npos;
}

// Builds one line such as "Roy, Anne  (416)555-1234  12 Main St", with two spaces between the
// parts.
std::string Line(const BookRecord& r) {
  const store::AddressRecord& a = r.record;
  std::string last = FieldUtf8(a.LNAME), first = FieldUtf8(a.FNAME);
  std::string out = last.empty() ? first : first.empty() ? last : last + ", " + first;
  for (const std::string& part : {PictureToDisplay(store::View(a.PHONE)), FieldUtf8(a.ADDRESS),
                                  FieldUtf8(a.CITY_PROV), FieldUtf8(a.POSTALCODE)}) {
    // Blank parts leave no gap, and a record without names starts directly with its first filled
    // part.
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
    std::u32string text;
    const FirstBytes first = BytesFoldingTo(folded.front());
    ForEachRecord(*set.file, [&](const BookRecord& r) {
      if (!Matches(r, folded, first, digits, &text)) return;
      env.out << VisibleText(Line(r)) << "\n";
      ++found;
    });
  } catch (const StoreFailure& e) {
    Complain(env, DescribeStoreError(e.error, e.text));
    return kExitFinding;
  }
  return found > 0 ? kExitOk : kExitFinding;
}

}  // namespace rollbook::tools
