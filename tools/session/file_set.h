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
#include "tools/session/tool_env.h"

namespace rollbook::tools {

// "ADDRES.DAT" in `dir` ("." is the current directory).
std::string DataFileName(const std::string& dir);

// The data store's own fatal errors (a damaged file, a failed read) reach the tool as this
// exception, so that it can report them and exit 1 instead of ending with the program's report.
struct StoreFailure {
  int error;
  std::string text;  // the file concerned, or the operation
};
class ToolFatalHandler final : public store::FatalHandler {
 public:
  [[noreturn]] void Fatal(int error, const std::string& text) override;
};

// "ADDRES.DAT: INVALID DATA FILE (error 36)".
std::string DescribeStoreError(int error, const std::string& text);

// A file set opened for a command.
struct OpenedSet {
  ToolFatalHandler fatal;
  std::unique_ptr<store::AddresFile> file;
};

// What a reader says of a file set whose last session ended abruptly (not mended yet).
inline constexpr const char* kEndedAbruptly =
    "the last session ended abruptly: start ROLLBOOK or run check --repair to mend it";

// Opens the file set in `dir` read-only: nothing is written, whatever state the set is in. On
// failure says why on the error stream and returns false: no file set (error 2), key files to
// rebuild (46), or another returned error. A set left by an abrupt end is read as it is when the
// checker finds it sound, after saying kEndedAbruptly; otherwise it is refused with that message.
// Throws StoreFailure for a fatal error.
bool OpenForReading(ToolEnv& env, const std::string& dir, OpenedSet* set);

// What a reader says when another program committed a change while it read the set: what it read
// may mix two states, and a damage it met may be none.
inline constexpr const char* kChangedMeanwhile =
    "the file set was changed by another program while it was read: try again when that "
    "program is done";

// After a read of `set` (opened by OpenForReading, perhaps ended by a StoreFailure): says
// kChangedMeanwhile and returns true when another program committed a change meanwhile.
bool SaidChangedMeanwhile(ToolEnv& env, const OpenedSet& set);

// Whether a program (ROLLBOOK, an import) holds the data file `data_name` for writing. Asked
// before the set is opened: the command's own lock would stand in the way.
bool HeldByAProgram(ToolEnv& env, const std::string& data_name);

// Opens the file set in `dir` for changing it, creating it when `dir` has none. On failure says
// why on the error stream and returns false: ROLLBOOK holds the file set (it opened read-only;
// the advice names `command`), the set opens only read-only here (files or directory not
// writable), a key file to rebuild (46), or another returned error.
// Throws StoreFailure for a fatal error.
bool OpenForWriting(ToolEnv& env, const std::string& dir, const std::string& command,
                    OpenedSet* set);

// Hands every live record to `visit`, one at a time (the record is valid during the call): first
// those with an all-blank key (no name and no phone; they are in neither key), in record-number
// order, then the others in last-name order.
class Progress;
void ForEachRecord(store::AddresFile& file, const std::function<void(const BookRecord&)>& visit,
                   Progress* progress = nullptr);

// Every live record, in the order of ForEachRecord: first those with an all-blank key (no name and no phone; they are in
// neither key), in record-number order, then the others in last-name order.
// `progress`, when given, counts the records read.
std::vector<BookRecord> ReadAllRecords(store::AddresFile& file, Progress* progress = nullptr);

// Reads a whole file ("-" is standard input). Returns false after saying why.
bool ReadInput(ToolEnv& env, const std::string& path, std::string* content);
// Writes a whole result as ResultOutput does (tools/output.h). Returns false after saying
// why.
bool WriteOutput(ToolEnv& env, const std::string& path, const std::string& content);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_SESSION_FILE_SET_H_
