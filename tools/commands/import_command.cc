// rollbook-tool import FILE [--format auto|vcard|csv|json] [--dry-run] [--report FILE] [DIR]:
// every contact of FILE becomes one record, added through the data store.
#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>

#include "store/errors.h"
#include "tools/commands/commands.h"
#include "tools/commands/import.h"
#include "tools/contacts/csv.h"
#include "tools/contacts/json.h"
#include "tools/contacts/vcard.h"
#include "tools/session/cli.h"
#include "tools/session/file_set.h"
#include "tools/session/import_input.h"
#include "tools/session/output.h"
#include "tools/session/progress.h"
#include "tools/session/tool_env.h"
#include "tools/text/utf8_check.h"
#include "tools/text/visible_text.h"

namespace rollbook::tools {
namespace {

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

bool IsBlank(const ImportedRecord& r) {
  store::AddressRecord blank;
  store::Memo memo;
  memo.fill(' ');
  return r.record == blank && r.memo == memo;
}

bool HasNoKey(const ImportedRecord& r) {
  return store::Trim(store::View(r.record.LNAME)).empty() &&
         store::Trim(store::View(r.record.FNAME)).empty() &&
         store::Trim(store::View(r.record.PHONE)).empty();
}

// What the first reading of the input found: how it is read ("vCard", "CSV, Google layout"),
// and how many contacts it holds.
struct Survey {
  Format format = Format::kVcard;
  bool utf8 = true;  // CSV: the whole text is UTF-8 (else it is read as Windows-1252)
  std::string described;
  size_t contacts = 0;
};

// The format of an input that names none, by the start of its text.
Format TellFormat(ImportInput& input) {
  // Blanks before the first character are not held; one blank stands for them, so that a byte
  // order mark after them is not taken for the text's own.
  std::string head;
  bool blanks = false;
  std::string_view piece;
  input.Rewind();
  while (head.size() < 16 && input.Next(&piece)) {
    if (head.empty()) {
      size_t start = 0;
      while (start < piece.size() && std::isspace(static_cast<unsigned char>(piece[start]))) {
        ++start;
      }
      blanks = blanks || start > 0;
      if (start == piece.size()) continue;
      head.assign(blanks ? 1 : 0, ' ');
      piece.remove_prefix(start);
    }
    head.append(piece.substr(0, 16));
  }
  return LooksLikeJson(head) ? Format::kJson : LooksLikeVcard(head) ? Format::kVcard : Format::kCsv;
}

JsonTextAt TextAt(ImportInput& input) {
  return [&input](uint64_t offset, size_t n) { return input.TextAt(offset, n); };
}

JsonPieces Pieces(ImportInput& input) {
  return [&input](std::string_view* piece) { return input.Next(piece); };
}

// Reads the whole input once: whether it can be imported, and how many contacts it holds. Fails
// with why it cannot be imported, or why it could not be read.
Status SurveyInput(const std::string& path, ImportInput& input, Survey* survey) {
  input.Rewind();
  std::string_view piece;
  if (survey->format == Format::kJson) {
    JsonStreamed json = ReadJsonPieces(Pieces(input), TextAt(input));
    if (input.failed()) return input.failure();
    if (!json.error.empty()) {
      return Failure{path + ": not the JSON form of an address book: " + json.error};
    }
    survey->contacts = json.records;
    survey->described = "JSON";
    return {};
  }
  if (survey->format == Format::kVcard) {
    VcardReader cards;
    while (input.Next(&piece)) cards.Feed(piece);
    if (input.failed()) return input.failure();
    cards.Finish();
    if (cards.cards() == 0) {
      return Failure{path + ": no vCard (BEGIN:VCARD ... END:VCARD) in the file"};
    }
    survey->contacts = cards.cards();
    survey->described = "vCard";
    return {};
  }
  // The rows, the header and the blank rows are the same in either reading of the bytes.
  Utf8Check utf8;
  CsvContactReader csv(/*utf8=*/true);
  while (input.Next(&piece)) {
    utf8.Feed(piece);
    csv.Feed(piece);
  }
  if (input.failed()) return input.failure();
  csv.Finish();
  if (csv.layout() == CsvLayout::kUnknown) {
    return Failure{path +
                   ": the CSV header is not one of the Google, Outlook or Thunderbird layouts"};
  }
  survey->utf8 = utf8.Finish();
  survey->contacts = csv.contacts();
  survey->described = "CSV, " + std::string(CsvLayoutName(csv.layout())) + " layout";
  return {};
}

// Reads the input again, handing each contact's record to `take` in order. False after a read
// failure.
bool ReadRecords(ImportInput& input, const Survey& survey,
                 const std::function<void(ImportedRecord&&)>& take) {
  input.Rewind();
  std::string_view piece;
  if (survey.format == Format::kJson) {
    ReadJsonPieces(Pieces(input), TextAt(input), take);
    return !input.failed();
  }
  // After a failed read the contact read in part is not taken.
  auto fit = [&take](Contact&& c) { take(FitContact(c)); };
  if (survey.format == Format::kVcard) {
    VcardReader cards(fit);
    while (input.Next(&piece)) cards.Feed(piece);
    if (input.failed()) return false;
    cards.Finish();
    return true;
  }
  CsvContactReader csv(survey.utf8, fit);
  while (input.Next(&piece)) csv.Feed(piece);
  if (input.failed()) return false;
  csv.Finish();
  return true;
}

// The report as it is written: to its file, or to the error stream (where the progress line is
// erased first). Held in pieces of kHeldBytes.
class Report {
 public:
  static constexpr size_t kHeldBytes = 64 << 10;

  Report(ToolEnv& env, ResultOutput* file) : env_(env), file_(file) {}
  void set_progress(Progress* progress) { progress_ = progress; }
  std::string& text() { return held_; }
  void Pass() {
    if (held_.size() >= kHeldBytes) PassOn();
  }
  void PassOn() {
    if (held_.empty()) return;
    if (file_ != nullptr) {
      file_->Write(held_);
    } else {
      if (progress_ != nullptr) progress_->Clear();
      env_.err << held_ << std::flush;
    }
    held_.clear();
  }

 private:
  ToolEnv& env_;
  ResultOutput* file_;  // null: the error stream
  Progress* progress_ = nullptr;
  std::string held_;
};

// The second reading: each contact's report lines, then, unless this is a dry run or adding has
// stopped, the record added.
struct Importer {
  ToolEnv& env;
  Report& report;
  store::AddresFile* file;  // null: a dry run, or the set could not be opened
  Progress* progress;
  size_t total;      // the contacts the survey counted
  size_t index = 0;  // of the contact read last
  size_t kept = 0;   // records that are not empty
  size_t added = 0;
  size_t last_added = 0;  // the contact whose record was added last
  size_t stopped_at = 0;  // the contact whose add failed
  bool adding = false;
  bool failed = false;

  void Take(ImportedRecord&& r) {
    ++index;
    const bool blank = IsBlank(r);
    if (blank) {
      r.notes.push_back("empty; not added");
    } else if (HasNoKey(r)) {
      r.notes.push_back("no name and no phone: ROLLBOOK lists the record in neither order");
    }
    if (!r.notes.empty()) {
      std::string& text = report.text();
      text += "contact " + std::to_string(index) + " (" + VisibleText(r.label) + "):\n";
      for (const std::string& note : r.notes) text += "  " + VisibleText(note) + "\n";
      report.Pass();
    }
    if (blank) return;
    ++kept;
    if (!adding) return;
    if (!Add(r)) {
      adding = false;
      failed = true;
      stopped_at = index;
      return;
    }
    ++added;
    last_added = index;
    progress->Set(added, std::max(total, index) - (index - kept));  // the empty ones left out
  }

  // Returns false after saying why.
  bool Add(const ImportedRecord& r) {
    Status added_one = Guard([&]() -> Status {
      file->ADD = r.record;
      file->COMMENTS = r.memo;
      file->Add();
      if (file->error() != store::kNoError) {
        return StoreError(env, "cannot add " + r.label, file->error());
      }
      return {};
    });
    if (!added_one.ok()) Stop(added_one.failure());
    return added_one.ok();
  }

  void Stop(const Failure& why) {
    progress->Clear();
    report.PassOn();
    Fail(env, why);
  }
};

// How many records the import added, as the file set holds them when it is opened again (the
// changes the store committed laid over its files): an add that failed after its change was
// committed is there, and counted. `before` is how many the set held when the import opened it;
// `counted` is taken when the set cannot be read.
size_t CommittedSince(ToolEnv& env, const std::string& dir, uint32_t before, size_t counted) {
  ToolFatalHandler fatal(&env);
  store::AddresFile f(env.files, env.clock, fatal, DataFileName(dir));
  size_t committed = counted;  // unreadable now: what the import counted as it went stands
  (void)Guard([&]() -> Status {
    f.OpenReadOnly();
    if (f.error() == store::kNoError && f.live_count() >= before) {
      committed = f.live_count() - before;
    }
    return {};
  });
  return committed;
}

// After a stop: which contacts are in the file set, and how to finish without adding them twice.
std::string HowToFinish(const Importer& importer, size_t committed, const std::string& path) {
  if (committed == 0) return "nothing was added; import " + path + " again once that is mended";
  size_t last = committed == importer.added       ? importer.last_added
                : committed == importer.added + 1 ? importer.stopped_at
                                                  : 0;
  if (committed >= importer.kept) {
    return "every record of " + path + " is in the file set: do not import it again";
  }
  if (last == 0) {
    return std::to_string(committed) + " of the records of " + path +
           " are in the file set: importing it again would add them twice";
  }
  return "contacts 1 to " + std::to_string(last) + " of " + path +
         " are in the file set: to finish without adding them twice, import only the contacts "
         "after contact " +
         std::to_string(last);
}

// The report's last line: what was added, or would have been, or where the import stopped.
std::string Outcome(ToolEnv& env, const Importer& importer, bool dry_run, bool added,
                    const std::string& dir) {
  std::string count = std::to_string(importer.kept) + (importer.kept == 1 ? " record" : " records");
  if (dry_run) return "dry run: " + count + " would be added; nothing was changed\n";
  if (added)
    return count + " added to " + VisibleText(env.files.FullPath(DataFileName(dir))) + "\n";
  return "import stopped after " + std::to_string(importer.added) + " of " + count + "\n";
}

int Import(const ParsedArgs& parsed, ToolEnv& env, size_t piece_bytes) {
  if (parsed.positional.empty()) return UsageError(env, "import", "the file to import is missing");
  if (parsed.positional.size() > 2) return UsageError(env, "import", "too many arguments");
  const std::string path = parsed.positional[0];
  const std::string dir = parsed.positional.size() > 1 ? parsed.positional[1] : ".";
  const std::string format_name = parsed.Get("format", "auto");
  if (format_name != "auto" && format_name != "vcard" && format_name != "csv" &&
      format_name != "json") {
    return UsageError(env, "import", "unknown format '" + format_name + "'");
  }

  if (!env.files.IsDirectory(dir)) {
    return Fail(env, Failure{env.files.Exists(dir) ? dir + " is not a directory"
                                                   : "the directory " + dir + " does not exist"});
  }

  // The report's file is opened first: one that cannot be written is refused before anything is
  // read or added.
  const std::string report_path = parsed.Get("report");
  ResultOutput report_out;
  if (!report_path.empty()) {
    if (Status opened = report_out.Open(env, report_path); !opened.ok()) {
      return Fail(env, opened.failure());
    }
  }

  ImportInput input(env, piece_bytes);
  if (Status opened = input.Open(path, dir); !opened.ok()) return Fail(env, opened.failure());
  Survey survey;
  survey.format = format_name == "vcard"  ? Format::kVcard
                  : format_name == "csv"  ? Format::kCsv
                  : format_name == "json" ? Format::kJson
                                          : TellFormat(input);
  if (Status surveyed = SurveyInput(path, input, &survey); !surveyed.ok()) {
    return Fail(env, surveyed.failure());
  }

  const bool dry_run = parsed.Has("dry-run");
  OpenedSet set;
  bool opened = false;
  if (!dry_run) {
    Status open = Guard([&] { return OpenForWriting(env, dir, "import", &set); });
    if (!open.ok()) Fail(env, open.failure());
    opened = open.ok();
  }
  Progress progress(env, "import", survey.contacts);
  Report report(env, report_path.empty() ? nullptr : &report_out);
  if (opened) report.set_progress(&progress);
  report.text() = VisibleText(path) + " (" + survey.described +
                  "): " + std::to_string(survey.contacts) +
                  (survey.contacts == 1 ? " contact\n" : " contacts\n");
  report.PassOn();
  const uint32_t live_before = opened ? set.file->live_count() : 0;
  Importer importer{env, report, opened ? set.file.get() : nullptr, &progress, survey.contacts};
  importer.adding = opened;
  bool read =
      ReadRecords(input, survey, [&importer](ImportedRecord&& r) { importer.Take(std::move(r)); });
  progress.Finish();
  // Closed here, where a failure to make the set durable is reported, not in the destructor.
  Status closed = Guard([&]() -> Status {
    if (set.file) set.file->Close();
    set.file.reset();
    return {};
  });
  if (!closed.ok()) {
    Fail(env, closed.failure());
    importer.failed = true;
  }
  if (!read) {
    report.PassOn();
    Fail(env, input.failure());
  }
  const bool added = opened && !importer.failed && read;
  if (opened && importer.failed) {
    importer.added = CommittedSince(env, dir, live_before, importer.added);
  }
  report.text() += Outcome(env, importer, dry_run, added, dir);
  report.PassOn();
  if (opened && importer.failed) Complain(env, HowToFinish(importer, importer.added, path));
  if (!report_path.empty()) {
    if (Status written = report_out.Close(); !written.ok()) return Fail(env, written.failure());
  }
  if (dry_run) return read ? kExitOk : kExitFinding;
  return added ? kExitOk : kExitFinding;
}

}  // namespace

Command ImportCommand(size_t piece_bytes) {
  return {.name = "import",
          .options = {{"format", 0, true, "auto vcard csv json"},
                      {"dry-run", 0, false, ""},
                      {"report", 0, true}},
          .synopsis = "import FILE [--format F] [--dry-run] [--report FILE]",
          .summary = "add the contacts of a vCard, CSV or JSON file",
          .help = kHelp,
          .operands = "@file",
          .run = [piece_bytes](const ParsedArgs& parsed, ToolEnv& env) {
            return Import(parsed, env, piece_bytes);
          }};
}

Command ImportCommand() { return ImportCommand(kImportPieceBytes); }

int RunImport(const std::vector<std::string>& args, ToolEnv& env, size_t piece_bytes) {
  return RunCommand(ImportCommand(piece_bytes), args, env);
}

}  // namespace rollbook::tools
