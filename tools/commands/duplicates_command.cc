// rollbook-tool duplicates [DIR]: groups of records that are probably one person, with the
// reason, most certain first (tools/contacts/duplicates.h). It changes nothing.
#include <ostream>

#include "tools/commands/commands.h"
#include "tools/contacts/duplicates.h"
#include "tools/contacts/memo_email.h"
#include "tools/contacts/phone.h"
#include "tools/session/cli.h"
#include "tools/session/file_set.h"
#include "tools/session/tool_env.h"
#include "tools/text/visible_text.h"

namespace rollbook::tools {
namespace {

constexpr const char* kHelp =
    "Usage: rollbook-tool duplicates [DIR]\n"
    "Lists the groups of records of the file set in DIR that are probably one person, each\n"
    "with why, most certain first: the same e-mail address, the same name and phone number,\n"
    "the same name and birth date, the same phone number, the same name. Names match in\n"
    "either order, case and accents ignored (\"Emile Zola\" and \"ZOLA, Émile\"); phone\n"
    "numbers on their digits, in PHONE or the memo's \"Tel\" lines. A name or a number alone\n"
    "joins two records only when their birth dates (and, for a name, their phones) do not\n"
    "differ. Nothing is changed: merge in ROLLBOOK by hand (see the README).\n"
    "\n"
    "Exit status: 0 when a group was found, 1 when none was, 2 on a usage error.\n";

// "  record 12: Doe, Jane  (416)555-0100  Toronto, ON  jane@example.org"
std::string Line(const BookRecord& r) {
  // PHONE, city, birth date and e-mail addresses follow the name in that order; empty ones are
  // skipped, so no gap shows.
  const store::AddressRecord& a = r.record;
  std::string out = SortName(a);
  if (out.empty()) out = "(no name)";
  std::vector<std::string> parts = {PictureToDisplay(store::View(a.PHONE)), FieldUtf8(a.CITY_PROV)};
  // Day 0 stands for no birth date here and is left out whatever DateOfDay makes of it.
  if (auto date = platform::DateOfDay(a.BIRTHDATE); date && a.BIRTHDATE != 0) {
    parts.emplace_back();
    AppendDate(*date, '-', &parts.back());
  }
  for (const MemoEmail& e : MemoEmails(r.memo)) parts.push_back(e.address);
  for (const std::string& part : parts) {
    if (!part.empty()) out += "  " + part;
  }
  // VisibleText is applied once, to the assembled line, so a part added above needs no treatment
  // of its own.
  return "  record " + std::to_string(r.number) + ": " + VisibleText(out);
}

// Works in passes: a walk over all records feeds the finder, each candidate group is read back and
// judged by Explain, and the groups kept are ordered and read once more for printing. The output
// is gathered in `text` and held until the set is known to be unchanged.
int RunDuplicates(const ParsedArgs& parsed, ToolEnv& env) {
  if (parsed.positional.size() > 1) return UsageError(env, "duplicates", "too many arguments");
  std::string dir = parsed.positional.empty() ? "." : parsed.positional[0];
  size_t groups = 0;
  // Declared outside the guarded function because ChangedMeanwhile needs it afterwards, also when
  // the listing failed.
  OpenedSet set;
  std::string text;
  Status listed = Guard([&]() -> Status {
    if (Status opened = OpenForReading(env, dir, &set); !opened.ok()) return opened;
    DuplicateFinder finder;
    ForEachRecord(*set.file, [&finder](const BookRecord& r) { finder.Add(r); });
    std::vector<DuplicateGroup> found;
    std::vector<BookRecord> members;
    for (const std::vector<int32_t>& candidate : finder.Candidates()) {
      // Refilled for each candidate group, so full records are held for one group at a time;
      // between passes only record numbers and reasons are kept.
      members.clear();
      for (int32_t n : candidate) {
        set.file->Get(n);
        // A record that cannot be read is left out, and Explain judges the group on those that
        // remain.
        if (set.file->error() != store::kNoError) continue;
        members.emplace_back();
        members.back().number = n;
        members.back().record = set.file->ADD;
        members.back().memo = set.file->COMMENTS;
      }
      DuplicateGroup g = Explain(members);
      // Candidates are only possible matches; a group for which Explain gives no reason is
      // dropped.
      if (!g.reasons.empty()) found.push_back(std::move(g));
    }
    OrderGroups(&found);
    BookRecord r;
    for (const DuplicateGroup& g : found) {
      // Counted after ordering, so number 1 is the most certain group; the final count also
      // decides the exit code.
      ++groups;
      std::string why;
      for (const DuplicateKey& k : g.reasons) {
        // Two reasons come out as "reason (value); reason (value)", the separator being added only
        // from the second on.
        why += (why.empty() ? "" : "; ") + std::string(ReasonText(k.reason)) + " (" + k.value + ")";
      }
      text += std::to_string(groups) + ". " + VisibleText(why) + "\n";
      for (int32_t n : g.records) {
        // The group holds record numbers, not records, so each one is fetched again; `r` is reused
        // for all of them.
        set.file->Get(n);
        if (set.file->error() != store::kNoError) continue;
        r.number = n;
        r.record = set.file->ADD;
        r.memo = set.file->COMMENTS;
        text += Line(r) + "\n";
      }
    }
    return {};
  });
  // Beside a writer, what was found (or the damage met) may be the writer's change half read.
  if (Status changed = ChangedMeanwhile(set); !changed.ok()) listed = changed;
  if (!listed.ok()) return Fail(env, listed.failure());
  env.out << text;
  // Finding something is success here, the reverse of check: no groups gives kExitFinding, with
  // nothing printed.
  return groups > 0 ? kExitOk : kExitFinding;
}

}  // namespace

Command DuplicatesCommand() {
  // With no options of its own the command still answers --help, which RunCommand handles before
  // calling RunDuplicates.
  return {.name = "duplicates",
          .options = {},
          .synopsis = "duplicates",
          .summary = "groups of records that are probably one person",
          .help = kHelp,
          .run = RunDuplicates};
}

}  // namespace rollbook::tools
