/*
 * Opens a file set for reading or for changing and turns what the store reports into a Status with
 * advice for the user. Both opens fill an OpenedSet, and its handler throws the store's fatal
 * errors, so opens and record walks have to run under Guard. Errors the store merely returns are
 * sorted case by case, and the rest go through StoreError. A reader then walks the records through
 * the same open file and can ask ChangedMeanwhile whether what it read still stands.
 */
#include "tools/session/file_set.h"

#include <algorithm>
#include <istream>
#include <iterator>
#include <ostream>

#include "store/errors.h"
#include "tools/session/output.h"
#include "tools/session/progress.h"

namespace rollbook::tools {

// Both "" and "." give the bare file name, and a slash is added only where `dir` lacks one:
// "books" and "books/" both give "books/ADDRES.DAT".
std::string DataFileName(const std::string& dir) {
  if (dir.empty() || dir == ".") return store::kDataFileName;
  return dir + (dir.back() == '/' ? "" : "/") + store::kDataFileName;
}

void ToolFatalHandler::Fatal(int error, const std::string& text) {
  // `what` stays empty: OpenForReading tells a thrown store error from a failure it worded itself
  // by that.
  throw Failure{"", error, text, env_ != nullptr ? SystemErrorOf(*env_, error) : 0};
}

Status OpenForReading(ToolEnv& env, const std::string& dir, OpenedSet* set) {
  set->file =
      std::make_unique<store::AddresFile>(env.files, env.clock, set->fatal, DataFileName(dir));
  // Set before the open, so that a fatal error during it already carries its system cause.
  set->fatal.set_env(&env);
  store::AddresFile& f = *set->file;
  f.OpenReadOnly();
  int error = f.error();
  if (f.keys_being_rebuilt()) {
    return Failure{
        "the key files are being rebuilt, or their rebuild was cut short: they cannot be read "
        "now; once no program has the set, start ROLLBOOK or run 'rollbook-tool check --repair' "
        "to make them anew"};
  }
  // An abrupt end outranks the returned errors below: a set that also lacks a key file gets this
  // message, not the advice about the key file.
  if (f.last_session_ended_abruptly()) {
    if (error != store::kNoError) return Failure{kEndedAbruptly};
    // Guarded here, not left to the caller's Guard, so that a fatal error met by the check can be
    // given the abrupt-end message too.
    Status checked = Guard([&f]() -> Status {
      if (!f.Check().empty()) return Failure{kEndedAbruptly};
      return {};
    });
    // An empty `what` means that the check itself was stopped by a fatal error; its number and
    // place are kept behind the message. Problems the check listed already have their words.
    if (!checked.ok() && checked.failure().what.empty()) {
      Failure failure = checked.failure();
      failure.what = kEndedAbruptly;
      return failure;
    }
    if (checked.ok()) Complain(env, kEndedAbruptly);  // a notice: the set is read as it is
    return checked;
  }
  if (error == store::kNoError) return {};
  if (error == store::kFileNotFound) {
    return Failure{"no address book in " + (dir.empty() ? std::string(".") : dir) + ": " +
                   f.data_path() + " does not exist"};
  }
  if (error == store::kKeyFileMustBeRebuilt) {
    return Failure{
        "a key file is missing; rebuild the key files with 'rollbook-tool check --repair" +
        (dir.empty() || dir == "." ? std::string() : " " + dir) + "'"};
  }
  return StoreError(env, "cannot open " + f.data_path(), error);
}

Status ChangedMeanwhile(const OpenedSet& set) {
  // A set whose file was never made counts as unchanged.
  if (!set.file || !set.file->changed_by_another_program()) return {};
  return Failure{kChangedMeanwhile};
}

bool HeldByAProgram(ToolEnv& env, const std::string& data_name) {
  std::unique_ptr<platform::File> probe;
  // The probe is closed again on return, so it does not stand in the way of the open that follows.
  // Any result other than 32 counts as not held.
  return env.files.Open(data_name, platform::OpenMode::kReadWriteDenyWrite, &probe).dos == 32;
}

Status OpenForWriting(ToolEnv& env, const std::string& dir, const std::string& command,
                      OpenedSet* set) {
  set->file =
      std::make_unique<store::AddresFile>(env.files, env.clock, set->fatal, DataFileName(dir));
  set->fatal.set_env(&env);
  store::AddresFile& f = *set->file;
  const bool held = HeldByAProgram(env, DataFileName(dir));
  f.Open();
  // The switch below reads error() anew, so after a Create it judges the Create and not the failed
  // open.
  if (f.error() == store::kFileNotFound) f.Create();
  if (!f.kept_log().empty()) {
    Complain(env, "the change log ADDRES.JNL was not used (" + f.kept_log_why() +
                      ") and is kept as " + f.kept_log() +
                      ": the changes in it are not in the file set");
  }
  switch (f.error()) {
    case store::kNoError:
      return {};
    // The store gives the same error for both causes; the probe made before the open tells which
    // advice fits.
    case store::kFileOpenedReadOnly:
      if (held) {
        return Failure{"ROLLBOOK has the file set in " + dir +
                       " open (it opened read-only); leave ROLLBOOK and " + command + " again"};
      }
      return Failure{"the file set in " + dir +
                     " can only be opened read-only: its files or its directory cannot be "
                     "written"};
    case store::kKeyFileMustBeRebuilt:
      return Failure{
          "a key file is missing; rebuild the key files with 'rollbook-tool check --repair' "
          "first"};
    default:
      return StoreError(env, "cannot open " + f.data_path(), f.error());
  }
}

void ForEachRecord(store::AddresFile& f, const std::function<void(const BookRecord&)>& visit,
                   Progress* progress) {
  if (progress != nullptr) progress->Set(0, f.live_count());
  BookRecord r;
  auto take = [&f, &r] {
    r.number = f.Pointer();
    r.record = f.ADD;
    r.memo = f.COMMENTS;
  };
  // A record whose key fields are all blank has no key entry; it is found by its slot. Only when
  // the key holds fewer entries than there are live records is the key walked a first time to
  // tell which.
  if (f.key_entries(store::Key::BY_LNAME) < f.live_count()) {
    // Record numbers start at 1, so 5 slots need 6 entries and entry 0 stays unused. With 100 live
    // records and 97 key entries, the walk marks 97 and the loop after it finds the other 3 by
    // slot.
    std::vector<bool> keyed(static_cast<size_t>(f.slot_count()) + 1, false);
    f.Set(store::Key::BY_LNAME);
    while (!f.Eof()) {
      f.Next();
      if (f.error() != store::kNoError) break;
      int32_t n = f.Pointer();
      if (n > 0 && static_cast<size_t>(n) < keyed.size()) keyed[static_cast<size_t>(n)] = true;
    }
    for (uint32_t n = 1; n <= f.slot_count(); ++n) {
      if (keyed[n]) continue;
      f.Get(static_cast<int32_t>(n));
      // A slot without a key entry may also hold no live record; its Get fails and it is passed
      // over.
      if (f.error() != store::kNoError) continue;
      take();
      r.number = static_cast<int32_t>(n);
      visit(r);
      if (progress != nullptr) progress->Advance();
    }
  }
  // Starts the key from its beginning again, as the marking walk above may have run to its end.
  f.Set(store::Key::BY_LNAME);
  while (!f.Eof()) {
    f.Next();
    if (f.error() != store::kNoError) break;
    take();
    visit(r);
    if (progress != nullptr) progress->Advance();
  }
}

std::vector<BookRecord> ReadAllRecords(store::AddresFile& f, Progress* progress) {
  std::vector<BookRecord> out;
  ForEachRecord(
      f, [&out](const BookRecord& r) { out.push_back(r); }, progress);
  return out;
}

Status ReadInput(ToolEnv& env, const std::string& path, std::string* content) {
  content->clear();
  if (path == "-") {
    // Stream buffer iterators take the bytes as they come, blanks and line breaks included.
    content->assign(std::istreambuf_iterator<char>(env.in), std::istreambuf_iterator<char>());
    return {};
  }
  if (platform::IoStatus status = env.files.ReadWhole(path, content); !status.ok()) {
    return Failure{"cannot read " + path, status};
  }
  return {};
}

Status WriteOutput(ToolEnv& env, const std::string& path, const std::string& content) {
  ResultOutput output;
  if (Status opened = output.Open(env, path); !opened.ok()) return opened;
  output.Write(content);
  // The status of Close is the result, so a failure that shows only there still reaches the
  // caller.
  return output.Close();
}

}  // namespace rollbook::tools
