// The file set in a directory as the commands use it: opening it through the data store, reading
// every live record, and the files the commands read and write.
#ifndef ROLLBOOK_TOOLS_SESSION_FILE_SET_H_
#define ROLLBOOK_TOOLS_SESSION_FILE_SET_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/addres_file.h"
#include "tools/contacts/book_record.h"
#include "tools/session/failure.h"
#include "tools/session/tool_env.h"

namespace rollbook::tools {

// "ADDRES.DAT" in `dir` ("." is the current directory).
std::string DataFileName(const std::string& dir);

// Turns the data store's fatal errors (a damaged file, a failed read) into a thrown Failure
// (tools/session/failure.h), which Guard gives back as a Status: the tool reports them and exits
// 1 instead of ending with the program's report. With `env`, a failure of a file service carries
// its system error.
class ToolFatalHandler final : public store::FatalHandler {
 public:
  explicit ToolFatalHandler(ToolEnv* env = nullptr) : env_(env) {}
  void set_env(ToolEnv* env) { env_ = env; }
  [[noreturn]] void Fatal(int error, const std::string& text) override;

 private:
  ToolEnv* env_;
};

// A file set opened for a command.
struct OpenedSet {
  ToolFatalHandler fatal;
  std::unique_ptr<store::AddresFile> file;
};

// What a reader says of a file set whose last session ended abruptly (not mended yet).
inline constexpr const char* kEndedAbruptly =
    "the last session ended abruptly: start ROLLBOOK or run check --repair to mend it";

// Opens the file set in `dir` read-only: nothing is written, whatever state the set is in. Fails
// for no file set (error 2), key files to rebuild (46), or another returned error. A set left by
// an abrupt end is read as it is when the checker finds it sound, after saying kEndedAbruptly
// (a notice on the error stream); otherwise it fails with that message.
// A fatal error of the store is thrown as a Failure: call it under Guard.
Status OpenForReading(ToolEnv& env, const std::string& dir, OpenedSet* set);

// What a reader says when another program committed a change while it read the set: what it read
// may mix two states, and a damage it met may be none.
inline constexpr const char* kChangedMeanwhile =
    "the file set was changed by another program while it was read: try again when that "
    "program is done";

// After a read of `set` (opened by OpenForReading, perhaps ended by a fatal error): fails with
// kChangedMeanwhile when another program committed a change meanwhile.
Status ChangedMeanwhile(const OpenedSet& set);

// Whether a program (ROLLBOOK, an import) holds the data file `data_name` for writing. Asked
// before the set is opened: the command's own lock would stand in the way.
bool HeldByAProgram(ToolEnv& env, const std::string& data_name);

// Opens the file set in `dir` for changing it, creating it when `dir` has none. Fails when
// ROLLBOOK holds the file set (it opened read-only; the advice names `command`), the set opens
// only read-only here (files or directory not writable), a key file is to be rebuilt (46), or
// for another returned error. A change log kept aside at the open is said as a notice.
// A fatal error of the store is thrown as a Failure: call it under Guard.
Status OpenForWriting(ToolEnv& env, const std::string& dir, const std::string& command,
                      OpenedSet* set);

// Hands every live record to `visit`, one at a time (the record is valid during the call): first
// those with an all-blank key (no name and no phone; they are in neither key), in record-number
// order, then the others in last-name order. A fatal error of the store is thrown as a Failure.
class Progress;
void ForEachRecord(store::AddresFile& file, const std::function<void(const BookRecord&)>& visit,
                   Progress* progress = nullptr);

// Every live record, in the order of ForEachRecord: first those with an all-blank key (no name and no phone; they are in
// neither key), in record-number order, then the others in last-name order.
// `progress`, when given, counts the records read.
std::vector<BookRecord> ReadAllRecords(store::AddresFile& file, Progress* progress = nullptr);

// Reads a whole file ("-" is standard input).
Status ReadInput(ToolEnv& env, const std::string& path, std::string* content);
// Writes a whole result as ResultOutput does (tools/session/output.h).
Status WriteOutput(ToolEnv& env, const std::string& path, const std::string& content);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_SESSION_FILE_SET_H_
