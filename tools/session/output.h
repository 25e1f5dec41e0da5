// Where a command writes its result, written as the command goes:
//
//   "" or "-"          standard output
//   a regular file     created or emptied when opened, made durable when closed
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
#include "tools/session/tool_env.h"

namespace rollbook::tools {

inline constexpr size_t kOutputPieceBytes = 1 << 20;

class ResultOutput {
 public:
  // Returns false after saying why ("cannot write PATH: ...").
  bool Open(ToolEnv& env, const std::string& path);
  // Adds to what is held; passes it on once a piece is full. A failure is said once, at Close.
  void Write(std::string_view bytes);
  std::string& held() { return held_; }  // to append to in place; call Pass() after
  void Pass() {
    if (held_.size() >= kOutputPieceBytes) PassOn();
  }
  // Passes on what is held now (to the file or the stream; not flushed to a disk), so that a
  // command killed after it has left that much written.
  void Flush() { PassOn(); }
  // Passes on the rest and closes. Returns false after saying why.
  bool Close();

 private:
  void PassOn();

  ToolEnv* env_ = nullptr;
  std::string path_;
  std::unique_ptr<platform::File> file_;  // a regular file
  std::ofstream special_;                 // a special file
  bool special_open_ = false;
  uint64_t offset_ = 0;
  std::string held_;
  platform::IoStatus status_;  // the first failure
  bool stream_failed_ = false;
};

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_SESSION_OUTPUT_H_
