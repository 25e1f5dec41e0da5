// rollbook-tool find [--format mutt] TEXT [DIR]: every record with TEXT in any field or the memo,
// case and accents ignored; phone numbers match on their digits. In the mutt form, the e-mail
// addresses of those records as a mail program's query asks for them.
#include <ostream>

#include "tools/commands/commands.h"
#include "tools/contacts/memo_email.h"
#include "tools/contacts/phone.h"
#include "tools/session/cli.h"
#include "tools/session/file_set.h"
#include "tools/session/find_records.h"
#include "tools/session/tool_env.h"
#include "tools/text/visible_text.h"

namespace rollbook::tools {
namespace {

constexpr const char* kHelp =
    "Usage: rollbook-tool find [--format mutt] TEXT [DIR]\n"
    "Lists every record of the file set in DIR with TEXT in a name, the address, the city and\n"
    "province, the postal code, the birth date (1959-10-31 or October 31, 1959), the free line\n"
    "or the memo. Case and accents are ignored (\"emile\" finds \"Émile\"); the phone number\n"
    "matches on digits alone (\"416 555\" finds \"(416)555-1234\").\n"
    "\n"
    "  --format mutt   the answer to a mail program's query (mutt and neomutt query_command,\n"
    "                  aerc address-book-cmd): a first line of text, then one line\n"
    "                  ADDRESS<TAB>NAME<TAB>LABEL for each e-mail address of the records\n"
    "                  found (the memo's \"Email label: address\" lines)\n"
    "\n"
    "Exit status: 0 when a record was found (in the mutt form: an address), 1 when none was,\n"
    "2 on a usage error.\n";

// One field of the mutt form: tabs and line breaks of the data are shown as their escapes
// (VisibleText), so they cannot break the protocol's lines.
std::string Field(std::string_view text) { return VisibleText(text); }

void MuttLines(const BookRecord& r, std::string* out, int* addresses) {
  const std::string name = FullName(r.record);
  for (const MemoEmail& e : MemoEmails(r.memo)) {
    *out += Field(e.address) + "\t" + Field(name) + "\t" + Field(e.label) + "\n";
    ++*addresses;
  }
}

std::string Line(const BookRecord& r) {
  const store::AddressRecord& a = r.record;
  std::string out = SortName(a);
  for (const std::string& part : {PictureToDisplay(store::View(a.PHONE)), FieldUtf8(a.ADDRESS),
                                  FieldUtf8(a.CITY_PROV), FieldUtf8(a.POSTALCODE)}) {
    if (part.empty()) continue;
    out += (out.empty() ? "" : "  ") + part;
  }
  return out;
}

int RunFind(const ParsedArgs& parsed, ToolEnv& env) {
  const std::string format = parsed.Get("format", "lines");
  if (format != "lines" && format != "mutt") {
    return UsageError(env, "find", "unknown format '" + format + "'");
  }
  if (parsed.positional.empty()) return UsageError(env, "find", "the text to find is missing");
  if (parsed.positional.size() > 2) return UsageError(env, "find", "too many arguments");
  const FindQuery query(parsed.positional[0]);
  if (query.folded.empty()) return UsageError(env, "find", "the text to find is empty");
  std::string dir = parsed.positional.size() > 1 ? parsed.positional[1] : ".";

  int found = 0;
  int addresses = 0;
  std::string lines;
  OpenedSet set;
  Status searched = Guard([&]() -> Status {
    if (Status opened = OpenForReading(env, dir, &set); !opened.ok()) return opened;
    found = FindRecords(*set.file, query, FindWay::kScan, [&](const BookRecord& r) {
      if (format == "mutt") {
        MuttLines(r, &lines, &addresses);
      } else {
        env.out << VisibleText(Line(r)) << "\n";
      }
    });
    return {};
  });
  // Beside a writer, what was found (or the damage met) may be the writer's change half read.
  if (Status changed = ChangedMeanwhile(set); !changed.ok()) searched = changed;
  if (!searched.ok()) return Fail(env, searched.failure());
  if (format != "mutt") return found > 0 ? kExitOk : kExitFinding;
  // The first line is the mail program's message; with nothing found the status is 1, as the
  // query programs of mutt give it.
  const std::string text = Field(parsed.positional[0]);
  if (addresses == 0) {
    env.out << "rollbook-tool: no e-mail address found for \"" << text << "\"\n";
    return kExitFinding;
  }
  env.out << "rollbook-tool: " << addresses << (addresses == 1 ? " address" : " addresses")
          << " found for \"" << text << "\"\n"
          << lines;
  return kExitOk;
}

}  // namespace

Command FindRecordsCommand() {
  return {.name = "find",
          .options = {{"format", 0, true, "lines mutt"}},
          .synopsis = "find [--format mutt] TEXT",
          .summary = "records with TEXT in any field or the memo",
          .help = kHelp,
          .run = RunFind};
}

}  // namespace rollbook::tools
