// rollbook-tool import FILE [--format auto|vcard|csv|json] [--dry-run] [--report FILE] [DIR]:
// every contact of FILE becomes one record, added through the data store.
#include <algorithm>
#include <ostream>

#include "store/errors.h"
#include "tools/cli.h"
#include "tools/csv.h"
#include "tools/file_set.h"
#include "tools/json.h"
#include "tools/output.h"
#include "tools/progress.h"
#include "tools/tool.h"
#include "tools/vcard.h"
#include "tools/visible_text.h"

namespace rollbook::tools {
namespace {

// The text --help prints. Its format names and options repeat what RunImport accepts, so a change
// to one belongs in both.
constexpr const char* kHelp =
    "Usage: rollbook-tool import FILE [--format auto|vcard|csv|json] [--dry-run]\n"
    "                            [--report FILE] [DIR]\n"
    "Adds every contact of FILE (\"-\": standard input) to the file set in DIR, which is created\n"
    "when DIR has none; DIR itself must exist.\n"
    "\n"
    "  --format F     vcard (2.1, 3.0, 4.0), csv (Google, Outlook or Thunderbird layout), json\n"
    "                 (the form export writes); auto, the default, tells them by their content\n"
    "  --dry-run      read and report, change nothing\n"
    "  --report FILE  write the report to FILE instead of standard error\n"
    "\n"
    "The report lists, contact by contact, every value cut to its field, every character\n"
    "written differently, every value dropped (whole) and every birthday left empty; a line\n"
    "break inside a value is shown as \\n.\n"
    "ROLLBOOK must not have the file set open.\n";

enum class Format { kVcard, kCsv, kJson };

// Compares the whole record, birthday included, with a default AddressRecord, and the memo with
// one of spaces. The label and the notes do not count, so a contact whose values were all dropped
// is still blank.
bool IsBlank(const ImportedRecord& r) {
  store::AddressRecord blank;
  store::Memo memo;
  memo.fill(' ');
  return r.record == blank && r.memo == memo;
}

// Last name, first name and phone are what the two listing orders go by. Each is trimmed first, so
// a field of nothing but padding counts as empty.
bool HasNoKey(const ImportedRecord& r) {
  return store::Trim(store::View(r.record.LNAME)).empty() &&
         store::Trim(store::View(r.record.FNAME)).empty() &&
         store::Trim(store::View(r.record.PHONE)).empty();
}

// Adds the records; returns false after saying why.
bool AddRecords(ToolEnv& env, const std::string& dir, const std::vector<ImportedRecord>& records,
                size_t* added) {
  OpenedSet set;
  // The set is opened before the first record is taken; when that fails, *added stays as the
  // caller set it.
  if (!OpenForWriting(env, dir, "import", &set)) return false;
  store::AddresFile& f = *set.file;
  Progress progress(env, "import", records.size());
  for (const ImportedRecord& r : records) {
    // Add() takes no arguments: it works from the file's own ADD and COMMENTS buffers. Both are
    // set for each record, or the memo of the contact before would go in with this one.
    f.ADD = r.record;
    f.COMMENTS = r.memo;
    f.Add();
    // The first failure ends the import. The records before it are not taken back here.
    if (f.error() != store::kNoError) {
      progress.Finish();
      Complain(env, "cannot add " + r.label + ": " + DescribeStoreError(f.error(), ""));
      return false;
    }
    // Counted after the error check and through the pointer, so RunImport knows how many records
    // went in even when a StoreFailure leaves this function early.
    ++*added;
    progress.Advance();
  }
  return true;
}

// The records of `content` in `format`, and how the file was read ("vCard", "CSV, Google
// layout"); false after saying why the file cannot be imported.
bool DecodeContacts(ToolEnv& env, const std::string& path, std::string_view content, Format format,
                    std::vector<ImportedRecord>* records, std::string* described) {
  // JSON is all or nothing: ReadJson gives either an error or the complete list. An empty array is
  // no error and imports as 0 contacts, whereas a vCard file without a card is refused below.
  if (format == Format::kJson) {
    JsonRecords json = ReadJson(content);
    if (!json.error.empty()) {
      Complain(env, path + ": not the JSON form of an address book: " + json.error);
      return false;
    }
    *records = std::move(json.records);
    *described = "JSON";
    return true;
  }
  if (format == Format::kVcard) {
    for (const Contact& c : ReadVcards(content)) records->push_back(FitContact(c));
    if (records->empty()) {
      Complain(env, path + ": no vCard (BEGIN:VCARD ... END:VCARD) in the file");
      return false;
    }
    *described = "vCard";
    return true;
  }
  CsvContacts csv = ReadCsvContacts(content);
  // CSV is also what automatic detection falls back to, so a text of some quite different kind
  // ends at this message.
  if (csv.layout == CsvLayout::kUnknown) {
    Complain(env, path +
                      ": the CSV header is not one of the Google, Outlook or Thunderbird "
                      "layouts");
    return false;
  }
  for (const Contact& c : csv.contacts) records->push_back(FitContact(c));
  *described = "CSV, " + std::string(CsvLayoutName(csv.layout)) + " layout";
  return true;
}

// The report's lines for each contact that has notes (appended to *report), and the records to
// add: every one but the empty ones.
std::vector<ImportedRecord> ReportContacts(std::vector<ImportedRecord>& records,
                                           std::string* report) {
  std::vector<ImportedRecord> kept;
  // Contacts are numbered by their place in the input, counting from 1 and including the empty
  // ones, so a number in the report can be found in the file.
  for (size_t i = 0; i < records.size(); ++i) {
    ImportedRecord& r = records[i];
    if (IsBlank(r)) {
      r.notes.push_back("empty; not added");
    } else if (HasNoKey(r)) {
      // Such a record is still added; the note is the only consequence.
      r.notes.push_back("no name and no phone: ROLLBOOK lists the record in neither order");
    }
    if (!r.notes.empty()) {
      *report += "contact " + std::to_string(i + 1) + " (" + VisibleText(r.label) + "):\n";
      for (const std::string& note : r.notes) *report += "  " + VisibleText(note) + "\n";
    }
    // The record is moved away here, so this must come after its label and notes have gone into
    // the report.
    if (!IsBlank(r)) kept.push_back(std::move(r));
  }
  return kept;
}

}  // namespace

int RunImport(const std::vector<std::string>& args, ToolEnv& env) {
  ParsedArgs parsed =
      ParseArgs(args, {{"format", 0, true}, {"dry-run", 0, false}, {"report", 0, true}});
  // Help is looked at before the errors: --help beside a wrong option still prints the help and
  // succeeds.
  if (parsed.help) {
    env.out << kHelp;
    return kExitOk;
  }
  if (!parsed.error.empty()) return UsageError(env, "import", parsed.error);
  if (parsed.positional.empty()) return UsageError(env, "import", "the file to import is missing");
  if (parsed.positional.size() > 2) return UsageError(env, "import", "too many arguments");
  const std::string path = parsed.positional[0];
  // Without DIR the current directory is used.
  const std::string dir = parsed.positional.size() > 1 ? parsed.positional[1] : ".";
  const std::string format_name = parsed.Get("format", "auto");
  if (format_name != "auto" && format_name != "vcard" && format_name != "csv" &&
      format_name != "json") {
    return UsageError(env, "import", "unknown format '" + format_name + "'");
  }

  // Checked for a dry run too, so a wrong DIR shows up before the real import.
  if (!env.files.IsDirectory(dir)) {
    Complain(env, env.files.Exists(dir) ? dir + " is not a directory"
                                        : "the directory " + dir + " does not exist");
    return kExitFinding;
  }

  // The report's file is opened first: one that cannot be written is refused before anything is
  // read or added.
  const std::string report_path = parsed.Get("report");
  ResultOutput report_out;
  // Get gives an empty text when the option is absent, so an empty --report value also means
  // standard error.
  if (!report_path.empty() && !report_out.Open(env, report_path)) return kExitFinding;

  std::string content;
  if (!ReadInput(env, path, &content)) return kExitFinding;
  // A format named on the command line wins over the content. Otherwise the tests run in this
  // order and CSV takes the rest; since LooksLikeJson asks only for a leading "[", a CSV file
  // whose header starts with "[" needs --format csv.
  Format format = format_name == "vcard"    ? Format::kVcard
                  : format_name == "csv"    ? Format::kCsv
                  : format_name == "json"   ? Format::kJson
                  : LooksLikeJson(content)  ? Format::kJson
                  : LooksLikeVcard(content) ? Format::kVcard
                                            : Format::kCsv;

  std::vector<ImportedRecord> records;
  std::string described;
  // The whole input is decoded before AddRecords opens the set, so a file refused here has changed
  // nothing in DIR.
  if (!DecodeContacts(env, path, content, format, &records, &described)) return kExitFinding;

  // This counts the contacts read, and `count` below the records kept. Three contacts with one
  // empty give "3 contacts" here and "2 records" at the end.
  std::string report = VisibleText(path) + " (" + described +
                       "): " + std::to_string(records.size()) +
                       (records.size() == 1 ? " contact\n" : " contacts\n");
  std::vector<ImportedRecord> kept = ReportContacts(records, &report);
  const bool dry_run = parsed.Has("dry-run");
  std::string count = std::to_string(kept.size()) + (kept.size() == 1 ? " record" : " records");
  bool added = true;
  size_t done = 0;
  if (!dry_run) {
    // The store can also fail by throwing. `done` lives outside the try block, so the report can
    // still say how far the import came.
    try {
      added = AddRecords(env, dir, kept, &done);
    } catch (const StoreFailure& e) {
      Complain(env, DescribeStoreError(e.error, e.text));
      added = false;
    }
  }
  // The dry run is tested first because `added` is still true when nothing was attempted; that
  // same value makes a dry run exit with kExitOk.
  if (dry_run) {
    report += "dry run: " + count + " would be added; nothing was changed\n";
  } else if (added) {
    report += count + " added to " + VisibleText(env.files.FullPath(DataFileName(dir))) + "\n";
  } else {
    report += "import stopped after " + std::to_string(done) + " of " + count + "\n";
  }
  // Reached after a stopped import as well, so its notes and its count are reported too.
  if (report_path.empty()) {
    env.err << report;
  } else {
    report_out.Write(report);
    // The records are already in the set by now; a report that cannot be completed changes the
    // exit code and not the import.
    if (!report_out.Close()) return kExitFinding;
  }
  return added ? kExitOk : kExitFinding;
}

}  // namespace rollbook::tools
