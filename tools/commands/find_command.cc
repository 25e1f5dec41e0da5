// rollbook-tool find TEXT [DIR]: every record with TEXT in any field or the memo, case and
// accents ignored; phone numbers match on their digits.
#include <ostream>

#include "tools/commands/commands.h"
#include "tools/contacts/phone.h"
#include "tools/session/cli.h"
#include "tools/session/file_set.h"
#include "tools/session/find_records.h"
#include "tools/session/tool_env.h"
#include "tools/text/visible_text.h"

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

int RunFind(const ParsedArgs& parsed, ToolEnv& env) {
  if (parsed.positional.empty()) return UsageError(env, "find", "the text to find is missing");
  if (parsed.positional.size() > 2) return UsageError(env, "find", "too many arguments");
  const FindQuery query(parsed.positional[0]);
  if (query.folded.empty()) return UsageError(env, "find", "the text to find is empty");
  std::string dir = parsed.positional.size() > 1 ? parsed.positional[1] : ".";

  int found = 0;
  OpenedSet set;
  try {
    if (!OpenForReading(env, dir, &set)) return kExitFinding;
    found = FindRecords(*set.file, query, FindWay::kScan,
                        [&](const BookRecord& r) { env.out << VisibleText(Line(r)) << "\n"; });
    if (SaidChangedMeanwhile(env, set)) return kExitFinding;
  } catch (const StoreFailure& e) {
    if (!SaidChangedMeanwhile(env, set)) Complain(env, DescribeStoreError(e.error, e.text));
    return kExitFinding;
  }
  return found > 0 ? kExitOk : kExitFinding;
}

}  // namespace

Command FindRecordsCommand() {
  return {.name = "find",
          .options = {},
          .synopsis = "find TEXT",
          .summary = "records with TEXT in any field or the memo",
          .help = kHelp,
          .run = RunFind};
}

}  // namespace rollbook::tools
