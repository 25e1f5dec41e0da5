// Where a command writes its result, written as the command goes:
//
//   "" or "-"          standard output
//   a regular file     kWhenWhole (a result: export -o, --ics, pdf -o): written beside it
//                      (FILE.tmp, FILE.tmp1, ... whichever is free; readable and writable by its
//                      owner alone), flushed and renamed over FILE when closed: FILE holds its
//                      old bytes or all the new ones, never a part; on a failure, or when the
//                      command gives up (Abandon), the temporary file is removed and FILE left
//                      as it was
//                      kAsWritten (a report that says how far a run got: import --report):
//                      emptied when opened and written in place, made durable when closed
//   anything else      that can be written (/dev/null, /dev/stdout, a terminal, a pipe): written
//                      as it is, from where it stands, and not flushed to a disk
//
// A command opens its output before it reads or changes anything, so that an output that cannot
// be opened is refused first. What is written is held and passed on in pieces of
// kOutputPieceBytes, so that a command's memory does not grow with its result.
#ifndef ROLLBOOK_TOOLS_SESSION_OUTPUT_H_
#define ROLLBOOK_TOOLS_SESSION_OUTPUT_H_

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "tools/session/failure.h"
#include "tools/session/tool_env.h"

namespace rollbook::tools {

inline constexpr size_t kOutputPieceBytes = 1 << 20;

class ResultOutput {
 public:
  ResultOutput() = default;
  ~ResultOutput() { Abandon(); }
  ResultOutput(const ResultOutput&) = delete;
  ResultOutput& operator=(const ResultOutput&) = delete;

  enum class Replacing { kWhenWhole, kAsWritten };
  // Fails with "cannot write PATH: ...".
  Status Open(ToolEnv& env, const std::string& path, Replacing replacing = Replacing::kWhenWhole);
  // Adds to what is held; passes it on once a piece is full. A failure is said once, at Close.
  void Write(std::string_view bytes);
  std::string& held() { return held_; }  // to append to in place; call Pass() after
  void Pass() {
    if (held_.size() >= kOutputPieceBytes) PassOn();
  }
  // Passes on what is held now (to the file or the stream; not flushed to a disk), so that a
  // command killed after it has left that much written (in FILE itself only kAsWritten).
  void Flush() { PassOn(); }
  // Passes on the rest and closes.
  Status Close();
  // Gives up: a regular file written kWhenWhole is left as it was (the temporary one removed);
  // standard output, a special file and a file written kAsWritten get what was written so far,
  // as Close gives it.
  void Abandon();
  // Whether the result goes to standard output and that is a terminal (ToolEnv::out_is_terminal).
  bool to_terminal() const;
  // Whether what is passed on goes to a file through the file system (a regular file), not to a
  // stream.
  bool to_file() const { return file_ != nullptr; }

 private:
  void PassOn();

  ToolEnv* env_ = nullptr;
  std::string path_;                      // a link followed to the file it names
  std::string label_;                     // as the user gave it, for the messages
  std::unique_ptr<platform::File> file_;  // a regular file, or the temporary one beside it
  std::string temp_path_;                 // empty: kAsWritten, file_ is the file itself
  std::ofstream special_;                 // a special file
  bool special_open_ = false;
  uint64_t offset_ = 0;
  std::string held_;
  platform::IoStatus status_;  // the first failure
  bool stream_failed_ = false;
  bool closed_ = false;
};

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_SESSION_OUTPUT_H_
