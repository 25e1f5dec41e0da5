// rollbook-tool import FILE [--format auto|vcard|csv|json] [--dry-run] [--report FILE] [--from N]
// [DIR]: every contact of FILE becomes one record, added through the data store.
#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>

#include "store/change_log.h"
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
#include "tools/text/visible_text.h"

namespace rollbook::tools {
namespace {

constexpr const char* kHelp =
    "Usage: rollbook-tool import FILE [--format auto|vcard|csv|json] [--dry-run]\n"
    "                            [--report FILE] [--from N] [DIR]\n"
    "Adds every contact of FILE (\"-\": standard input) to the file set in DIR, which is created\n"
    "when DIR has none; DIR itself must exist.\n"
    "\n"
    "  --format F     vcard (2.1, 3.0, 4.0), csv (Google, Outlook or Thunderbird layout), json\n"
    "                 (the form export writes); auto, the default, tells them by their content\n"
    "  --dry-run      read and report, change nothing\n"
    "  --report FILE  write the report to FILE instead of standard error\n"
    "  --from N       start at the Nth contact of FILE (to go on where an import stopped)\n"
    "\n"
    "The records are added in batches of 120, each saved whole: after an import that stopped\n"
    "or was cut, the file set holds the batches the report says were saved.\n"
    "The report lists, contact by contact, every value cut to its field, every character\n"
    "written differently, every value dropped (whole; one of more than 1000 characters by its\n"
    "start and its length) and every birthday left empty; a line break inside a value is shown\n"
    "as \\n.\n"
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
  std::string described;
  size_t contacts = 0;
};

// Whether the input holds text to read; fails with why not: an empty file, or one in UTF-16 (a
// byte order mark FF FE or FE FF, or NUL bytes among its first), which every reader here would
// take for garbage.
Status Readable(const std::string& path, ImportInput& input) {
  if (input.text_size() == 0) return Failure{path + ": the file is empty"};
  std::string head = input.TextAt(0, 64);
  if (input.failed()) return input.failure();
  if (head.rfind("\xFF\xFE", 0) == 0 || head.rfind("\xFE\xFF", 0) == 0 ||
      head.find('\0') != std::string::npos) {
    return Failure{path + ": the file is UTF-16 (or holds NUL bytes); save it as UTF-8"};
  }
  return {};
}

bool EndsWithNoCase(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i]) {
      return false;
    }
  }
  return true;
}

// The format of an input that names none, by the start of its text; a file named .vcf or .vcard
// that is not JSON is read as vCard (and refused as one when it holds no card).
Format TellFormat(ImportInput& input, std::string_view path) {
  const bool vcf = EndsWithNoCase(path, ".vcf") || EndsWithNoCase(path, ".vcard");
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
  return LooksLikeJson(head)           ? Format::kJson
         : vcf || LooksLikeVcard(head) ? Format::kVcard
                                       : Format::kCsv;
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
  CsvContactReader csv;
  while (input.Next(&piece)) csv.Feed(piece);
  if (input.failed()) return input.failure();
  csv.Finish();
  if (csv.layout() == CsvLayout::kUnknown) {
    return Failure{path +
                   ": the CSV header is not one of the Google, Outlook or Thunderbird layouts"};
  }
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
  CsvContactReader csv(fit);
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
  // Passes on what is held, through to the report's file.
  void Flush() {
    PassOn();
    if (file_ != nullptr) file_->Flush();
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

// The records of a batch: as many as the store can always take as one change (each record's
// change is at most kMaxRecordChangeBytes), so that the store never ends a batch itself and the
// import always knows which records a saved batch holds.
inline constexpr size_t kBatchRecords = store::kMaxChangeBytes / store::kMaxRecordChangeBytes - 8;
static_assert(kBatchRecords >= 100);

// The second reading: each contact's report lines, then, unless this is a dry run or adding has
// stopped, the record added. The records are added in batches of kBatchRecords
// (AddresFile::BeginBatch), each one change of the file set that a cut keeps whole or not at all.
// Each batch saved before the last gets a report line, passed on to the report's file at once,
// that says which contacts the file set now holds, so that an import cut short can go on with
// --from.
struct Importer {
  ToolEnv& env;
  Report& report;
  store::AddresFile* file;  // null: a dry run, or the set could not be opened
  Progress* progress;
  size_t total;     // the contacts the survey counted
  size_t from = 1;  // the first contact taken (--from)
  size_t batch_records = kBatchRecords;
  size_t index = 0;             // of the contact read last
  size_t kept = 0;              // records that are not empty
  size_t added = 0;             // records added, in saved batches and in the open one
  size_t saved = 0;             // records in saved batches
  size_t saved_through = 0;     // the contact of the last record saved
  size_t held_through = 0;      // the contact of the last record added
  std::string held_label = "";  // the label of the last record added
  // A failure while a batch was open or being saved leaves it saved or not, as far as the import
  // can tell: the records of contacts saved_through + 1 to unsure_through.
  size_t unsure_through = 0;
  std::string unsure_label = "";  // of the last of them
  bool adding = false;
  bool failed = false;

  void Take(ImportedRecord&& r) {
    ++index;
    if (index < from) return;
    if (index == from && from > 1) {
      report.text() += "contacts 1 to " + std::to_string(from - 1) + " skipped (--from " +
                       std::to_string(from) + ")\n";
    }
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
    if (blank || !r.person) return;
    ++kept;
    if (!adding) return;
    if (!Add(r)) {
      adding = false;
      failed = true;
      return;
    }
    ++added;
    held_through = index;
    held_label = r.label;
    progress->Set(added, std::max(total, index) - (index - kept - (from - 1)));  // the left out
  }

  // Returns false after saying why.
  bool Add(const ImportedRecord& r) {
    bool refused = false;  // the store returned an error, said already
    Status added_one = Guard([&]() -> Status {
      if (added == 0) file->BeginBatch();
      if (file->batch_changes() >= batch_records) {
        file->EndBatch();
        Saved(/*last=*/false);
        file->BeginBatch();
      }
      const size_t before = file->batch_changes();
      file->ADD = r.record;
      file->COMMENTS = r.memo;
      file->Add();
      if (file->error() != store::kNoError) {
        Failure why = StoreError(env, "cannot add " + r.label, file->error());
        file->EndBatch();  // what the batch held before is saved
        Saved(/*last=*/true);
        Stop(why);
        refused = true;
        return {};
      }
      // The store ended the batch itself (it never should): it was saved before this record.
      if (before > 0 && file->batch_changes() == 1) Saved(/*last=*/false);
      return {};
    });
    if (!added_one.ok()) {
      Unsure();
      Stop(added_one.failure());
    }
    return added_one.ok() && !refused;
  }

  // After the end of the input: the open batch saved. Returns false after saying why not.
  bool Finish() {
    if (file == nullptr || !adding || added == 0) return true;
    Status ended = Guard([&]() -> Status {
      file->EndBatch();
      return {};
    });
    if (!ended.ok()) {
      Unsure();
      Stop(ended.failure());
      adding = false;
      failed = true;
      return false;
    }
    Saved(/*last=*/true);
    return true;
  }

  // A failure of the store with records added since the last saved batch: their change may have
  // reached the change log before the failure (a later start then completes it) or not.
  void Unsure() {
    if (added == saved) return;
    unsure_through = held_through;
    unsure_label = held_label;
  }

  // The records added so far are in the file set. Said in the report, unless this is the last
  // batch (the report's last line then says it).
  void Saved(bool last) {
    if (saved == added) return;
    saved = added;
    saved_through = held_through;
    if (last) return;
    report.text() += "saved: the records of contacts " + std::to_string(from) + " to " +
                     std::to_string(saved_through) + " (" + std::to_string(saved) + ")\n";
    progress->Clear();
    report.Flush();
  }

  void Stop(const Failure& why) {
    progress->Clear();
    report.PassOn();
    Fail(env, why);
  }

  // After a failure, with `committed` the records the file set holds now that it did not before
  // the import: whether the batch being saved when it failed reached the file set is then known.
  void Settle(size_t committed) {
    if (unsure_through == 0) return;
    if (committed == added) {
      saved = added;
      saved_through = unsure_through;
    } else if (committed != saved) {
      return;  // neither: the file set cannot tell, and the report says both ways on
    }
    unsure_through = 0;
  }
};

// How many records the import added, as the file set holds them when it is opened again (the
// changes the store committed laid over its files): a batch whose change was committed before a
// failure is there, and counted. `before` is how many the set held when the import opened it;
// `counted` is taken when the set cannot be read.
size_t CommittedSince(ToolEnv& env, const std::string& dir, uint32_t before, size_t counted) {
  ToolFatalHandler fatal(&env);
  store::AddresFile f(env.files, env.clock, fatal, DataFileName(dir));
  size_t committed = counted;  // unreadable now: what the import counted stands
  (void)Guard([&]() -> Status {
    f.OpenReadOnly();
    if (f.error() == store::kNoError && f.live_count() >= before) {
      committed = f.live_count() - before;
    }
    return {};
  });
  return committed;
}

// The report's last line: what was added, or would have been, or where the import stopped.
std::string Outcome(ToolEnv& env, const Importer& importer, bool dry_run, bool added,
                    const std::string& dir) {
  std::string count = std::to_string(importer.kept) + (importer.kept == 1 ? " record" : " records");
  if (dry_run) return "dry run: " + count + " would be added; nothing was changed\n";
  if (added)
    return count + " added to " + VisibleText(env.files.FullPath(DataFileName(dir))) + "\n";
  const Importer& i = importer;
  std::string stopped = "import stopped after " + std::to_string(i.saved) + " of " + count;
  const std::string from = std::to_string(i.from), next = std::to_string(i.saved_through + 1);
  if (i.unsure_through > 0) {
    // Which, the file set itself tells: the last record of the batch is there or not.
    const std::string after = std::to_string(i.unsure_through + 1);
    return stopped +
           (i.saved == 0 ? ""
                         : "; the file set holds the records of contacts " + from + " to " +
                               std::to_string(i.saved_through)) +
           "; the records of contacts " + std::to_string(i.saved_through + 1) + " to " +
           std::to_string(i.unsure_through) +
           " were being saved: if find finds the last of them, \"" + VisibleText(i.unsure_label) +
           "\", go on with --from " + after + ", else with --from " + next + "\n";
  }
  if (i.saved == 0 || i.saved == i.kept) return stopped + "\n";
  return stopped + "; the file set holds the records of contacts " + from + " to " +
         std::to_string(i.saved_through) + ": to go on, import with --from " + next + "\n";
}

// What the command line asks of an import.
struct ImportOptions {
  std::string path;
  std::string dir = ".";
  std::string format = "auto";
  std::string report_path;
  bool dry_run = false;
  size_t from = 1;
};

// The options, or the usage error's exit status in *status (then false).
bool ReadImportOptions(const ParsedArgs& parsed, ToolEnv& env, ImportOptions* options,
                       int* status) {
  auto usage = [&](const std::string& why) {
    *status = UsageError(env, "import", why);
    return false;
  };
  if (parsed.positional.empty()) return usage("the file to import is missing");
  if (parsed.positional.size() > 2) return usage("too many arguments");
  options->path = parsed.positional[0];
  if (parsed.positional.size() > 1) options->dir = parsed.positional[1];
  options->format = parsed.Get("format", "auto");
  if (options->format != "auto" && options->format != "vcard" && options->format != "csv" &&
      options->format != "json") {
    return usage("unknown format '" + options->format + "'");
  }
  options->report_path = parsed.Get("report");
  options->dry_run = parsed.Has("dry-run");
  if (parsed.Has("from")) {
    const std::string n = parsed.Get("from");
    if (n.empty() || n.size() > 12 || n.find_first_not_of("0123456789") != std::string::npos ||
        std::stoull(n) == 0) {
      return usage("--from needs a contact's number (1 or more)");
    }
    options->from = static_cast<size_t>(std::stoull(n));
  }
  return true;
}

// The input opened, checked readable and surveyed (its format told unless one was given).
Status OpenInput(const ImportOptions& options, ImportInput& input, Survey* survey) {
  if (Status opened = input.Open(options.path, options.dir); !opened.ok()) return opened;
  if (Status readable = Readable(options.path, input); !readable.ok()) return readable;
  survey->format = options.format == "vcard"  ? Format::kVcard
                   : options.format == "csv"  ? Format::kCsv
                   : options.format == "json" ? Format::kJson
                                              : TellFormat(input, options.path);
  return SurveyInput(options.path, input, survey);
}

int Import(const ParsedArgs& parsed, ToolEnv& env, size_t piece_bytes, size_t batch_records) {
  ImportOptions options;
  if (int status = 0; !ReadImportOptions(parsed, env, &options, &status)) return status;
  const std::string& dir = options.dir;
  if (!env.files.IsDirectory(dir)) {
    return Fail(env, Failure{env.files.Exists(dir) ? dir + " is not a directory"
                                                   : "the directory " + dir + " does not exist"});
  }

  // The report's file is opened first: one that cannot be written is refused before anything is
  // read or added.
  ResultOutput report_out;
  // Written as it goes (not beside it): a run cut short leaves the batches it saved said there.
  if (!options.report_path.empty()) {
    Status opened = report_out.Open(env, options.report_path, ResultOutput::Replacing::kAsWritten);
    if (!opened.ok()) return Fail(env, opened.failure());
  }

  ImportInput input(env, piece_bytes);
  Survey survey;
  if (Status ready = OpenInput(options, input, &survey); !ready.ok()) {
    return Fail(env, ready.failure());
  }

  OpenedSet set;
  bool opened = false;
  if (!options.dry_run) {
    Status open = Guard([&] { return OpenForWriting(env, dir, "import", &set); });
    if (!open.ok()) Fail(env, open.failure());
    opened = open.ok();
  }
  Progress progress(env, "import", survey.contacts);
  Report report(env, options.report_path.empty() ? nullptr : &report_out);
  if (opened) report.set_progress(&progress);
  report.text() = VisibleText(options.path) + " (" + survey.described +
                  "): " + std::to_string(survey.contacts) +
                  (survey.contacts == 1 ? " contact\n" : " contacts\n");
  report.PassOn();
  const uint32_t live_before = opened ? set.file->live_count() : 0;
  Importer importer{env, report, opened ? set.file.get() : nullptr, &progress, survey.contacts};
  importer.adding = opened;
  importer.from = options.from;
  if (batch_records > 0) importer.batch_records = batch_records;
  bool read =
      ReadRecords(input, survey, [&importer](ImportedRecord&& r) { importer.Take(std::move(r)); });
  // After a failed read the records of the contacts read before it are kept, as they were added.
  importer.Finish();
  if (options.from > 1 && importer.index > 0 && importer.index < options.from) {
    report.text() += "contacts 1 to " + std::to_string(importer.index) + " skipped (--from " +
                     std::to_string(options.from) + ")\n";
  }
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
    importer.Settle(CommittedSince(env, dir, live_before, importer.saved));
  }
  report.text() += Outcome(env, importer, options.dry_run, added, dir);
  report.PassOn();
  if (!options.report_path.empty()) {
    if (Status written = report_out.Close(); !written.ok()) return Fail(env, written.failure());
  }
  if (options.dry_run) return read ? kExitOk : kExitFinding;
  return added ? kExitOk : kExitFinding;
}

}  // namespace

Command ImportCommand(size_t piece_bytes, size_t batch_records) {
  return {.name = "import",
          .options = {{"format", 0, true, "auto vcard csv json"},
                      {"dry-run", 0, false, ""},
                      {"report", 0, true},
                      {"from", 0, true, ""}},
          .synopsis = "import FILE [--format F] [--dry-run] [--report FILE] [--from N]",
          .summary = "add the contacts of a vCard, CSV or JSON file",
          .help = kHelp,
          .operands = "@file",
          .run = [piece_bytes, batch_records](const ParsedArgs& parsed, ToolEnv& env) {
            return Import(parsed, env, piece_bytes, batch_records);
          }};
}

Command ImportCommand() { return ImportCommand(kImportPieceBytes, 0); }

int RunImport(const std::vector<std::string>& args, ToolEnv& env, size_t piece_bytes,
              size_t batch_records) {
  return RunCommand(ImportCommand(piece_bytes, batch_records), args, env);
}

}  // namespace rollbook::tools
