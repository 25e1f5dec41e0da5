// rollbook-tool export --format vcard4|vcard3|csv|json [-o FILE] [DIR]: every live record in
// last-name order; --format vdir -o DIR2: one card file per record (tools/session/vdir_output.h).
#include <ostream>

#include "platform/day_number.h"
#include "tools/commands/commands.h"
#include "tools/contacts/csv.h"
#include "tools/contacts/json.h"
#include "tools/contacts/uid.h"
#include "tools/contacts/vcard.h"
#include "tools/session/cli.h"
#include "tools/session/file_set.h"
#include "tools/session/format_crew.h"
#include "tools/session/output.h"
#include "tools/session/progress.h"
#include "tools/session/tool_env.h"
#include "tools/session/vdir_output.h"
#include "tools/text/transliterate.h"

namespace rollbook::tools {
namespace {

constexpr const char* kHelp =
    "Usage: rollbook-tool export --format FORMAT [-o FILE] [DIR]\n"
    "Writes every record of the file set in DIR, in last-name order, to FILE or standard output.\n"
    "\n"
    "  --format vcard4   vCard 4.0 (RFC 6350)\n"
    "           vcard3   vCard 3.0 (RFC 2426)\n"
    "           csv      CSV in the Google Contacts layout\n"
    "           json     the lossless form: import gives back the same records\n"
    "           vdir     one vCard 3.0 file per record in the directory given by -o (it must\n"
    "                    exist), named for the record's UID, as khard reads a folder; a file\n"
    "                    is written only when its card changed, and a file an earlier export\n"
    "                    wrote for a record now gone is removed; no other file is touched\n"
    "  -o, --output FILE write to FILE instead of standard output\n"
    "\n"
    "Records without a name and a phone (in neither key order) come first.\n";

std::string Label(const BookRecord& r) {
  const std::string label = SortName(r.record);
  return "record " + std::to_string(r.number) + (label.empty() ? "" : " (" + label + ")");
}

// One file per record: "<uuid>.vcf", the card's UID without its "urn:uuid:".
int ExportVdir(ToolEnv& env, const std::string& dir, const std::string& to) {
  VdirOutput vdir;
  if (Status opened = vdir.Open(env, to); !opened.ok()) return Fail(env, opened.failure());
  OpenedSet set;
  Status put;  // the first card that could not be written
  Status walked = Guard([&]() -> Status {
    if (Status opened = OpenForReading(env, dir, &set); !opened.ok()) return opened;
    const RecordUids uids(set.file->data_path());
    std::string uid, card;
    std::vector<std::string> complaints;
    Progress progress(env, "export", set.file->live_count());
    ForEachRecord(
        *set.file,
        [&](const BookRecord& r) {
          if (!put.ok()) return;
          int32_t day = r.record.BIRTHDATE;
          if (day != 0 && !platform::DateOfDay(day)) {
            complaints.push_back(Label(r) + ": birth date " + std::to_string(day) +
                                 " is not a date; left out");
          }
          uid.clear();
          uids.Append(r, &uid);
          card.clear();
          AppendVcard(r, uid, VcardVersion::k30, &card);
          constexpr std::string_view kUrn = "urn:uuid:";
          std::string name = uid.rfind(kUrn, 0) == 0 ? uid.substr(kUrn.size()) : uid;
          put = vdir.Put(name + ".vcf", card);
        },
        &progress);
    progress.Finish();
    for (const std::string& complaint : complaints) Complain(env, complaint);
    return put;
  });
  // A walk cut short, or one that met another program's change, removes nothing.
  if (Status changed = ChangedMeanwhile(set); !changed.ok()) walked = changed;
  if (!walked.ok()) return Fail(env, walked.failure());
  Status closed = vdir.Close();
  return closed.ok() ? kExitOk : Fail(env, closed.failure());
}

int RunExport(const ParsedArgs& parsed, ToolEnv& env) {
  if (parsed.positional.size() > 1) return UsageError(env, "export", "too many arguments");
  std::string format = parsed.Get("format");
  if (format.empty()) return UsageError(env, "export", "--format is needed");
  if (format != "vcard4" && format != "vcard3" && format != "csv" && format != "json" &&
      format != "vdir") {
    return UsageError(env, "export", "unknown format '" + format + "'");
  }
  std::string dir = parsed.positional.empty() ? "." : parsed.positional[0];
  if (format == "vdir") {
    if (parsed.Get("output").empty()) {
      return UsageError(env, "export", "--format vdir needs -o DIR, the directory of the cards");
    }
    return ExportVdir(env, dir, parsed.Get("output"));
  }

  ResultOutput output;
  if (Status opened = output.Open(env, parsed.Get("output")); !opened.ok()) {
    return Fail(env, opened.failure());
  }
  OpenedSet set;
  Status written = Guard([&]() -> Status {
    if (Status opened = OpenForReading(env, dir, &set); !opened.ok()) return opened;
    const VcardVersion version = format == "vcard4" ? VcardVersion::k40 : VcardVersion::k30;
    const RecordUids uids(set.file->data_path());
    if (format == "csv") output.Write(WriteGoogleCsvHeader());
    // Written as the file set is walked: the memory does not grow with the book. The records are
    // formatted beside the walk, on the crew's threads, which share only `uids` and `version`.
    FormatCrew crew(output, [&](const BookRecord& r, uint64_t index, std::string* out) {
      if (format == "json") {
        AppendJsonRecord(r, index == 0, out);
      } else if (format == "csv") {
        AppendGoogleCsvRow(r, out);
      } else {
        std::string uid;
        uids.Append(r, &uid);
        AppendVcard(r, uid, version, out);
      }
    });
    // What is wrong with a record is said once the progress line is gone.
    std::vector<std::string> complaints;
    // Not on the terminal the records go to, where the line would land among them.
    Progress progress(env, "export", set.file->live_count(), !output.to_terminal());
    ForEachRecord(
        *set.file,
        [&](const BookRecord& r) {
          // The days DateOfDay gives a date for.
          const int32_t day = r.record.BIRTHDATE;
          if (day != 0 && (day < platform::kFirstValidDay || day > platform::kLastValidDay)) {
            complaints.push_back(Label(r) + ": birth date " + std::to_string(day) +
                                 " is not a date; left out");
          }
          crew.Add(r);
        },
        &progress);
    crew.Finish();
    progress.Finish();
    for (const std::string& complaint : complaints) Complain(env, complaint);
    if (format == "json") EndJson(crew.added() != 0, &output.held());
    return {};
  });
  // Beside a writer, what was read (or the damage met) may be the writer's change half read:
  // that is said in its place.
  if (Status changed = ChangedMeanwhile(set); !changed.ok()) written = changed;
  if (!written.ok()) {
    output.Abandon();
    return Fail(env, written.failure());
  }
  if (Status closed = output.Close(); !closed.ok()) return Fail(env, closed.failure());
  return kExitOk;
}

}  // namespace

Command ExportCommand() {
  return {.name = "export",
          .options = {{"format", 0, true, "vcard4 vcard3 csv json vdir"}, {"output", 'o', true}},
          .synopsis = "export --format FORMAT [-o FILE]",
          .summary = "every record in last-name order: vcard4, vcard3, csv, json, vdir",
          .help = kHelp,
          .run = RunExport};
}

}  // namespace rollbook::tools
