// The file an import reads, read from its start as often as the import asks, in pieces:
//
//   a regular file       read where it is, up to the size it had when opened
//   "-" (standard input), or anything else that can be read only once (a pipe, a FIFO, a device):
//                        first copied whole to a temporary file that only its owner may read
//                        (mode 0600), in $TMPDIR, else in the file set's directory; the copy is
//                        removed when the input is closed
//
// The pieces hold the text after its byte order mark (EF BB BF), when it starts with one, as
// every reader of contact files takes it.
#ifndef ROLLBOOK_TOOLS_SESSION_IMPORT_INPUT_H_
#define ROLLBOOK_TOOLS_SESSION_IMPORT_INPUT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "tools/session/failure.h"
#include "tools/session/tool_env.h"

namespace rollbook::tools {

inline constexpr size_t kImportPieceBytes = 1 << 20;

class ImportInput {
 public:
  ImportInput(ToolEnv& env, size_t piece_bytes) : env_(env), piece_bytes_(piece_bytes) {}
  ~ImportInput();
  ImportInput(const ImportInput&) = delete;
  ImportInput& operator=(const ImportInput&) = delete;

  // Opens `path` ("-": standard input), copying it first when it cannot be read twice; `dir` is
  // the file set's directory. Fails with "cannot read PATH: ...".
  Status Open(const std::string& path, const std::string& dir);

  // Starts again at the start of the text.
  void Rewind() { offset_ = 0; }
  // The next piece of at most piece_bytes, in *piece (valid until the next call); false at the
  // end of the text, or after a read failure (failed() then tells).
  bool Next(std::string_view* piece);
  bool failed() const { return !status_.ok(); }
  // Why a read failed ("it is a directory", or the store's description of the error).
  // REQUIRES: failed().
  Failure failure() const;

  // The bytes [offset, offset + n) of the text (fewer at its end), for the places of errors.
  std::string TextAt(uint64_t offset, size_t n);
  uint64_t text_size() const { return size_ - start_; }

 private:
  Status Copy(std::istream& from, const std::string& dir);

  ToolEnv& env_;
  const size_t piece_bytes_;
  std::string path_;
  std::unique_ptr<platform::File> file_;
  std::string copy_path_;  // the temporary copy; empty: none
  uint64_t size_ = 0;
  uint64_t start_ = 0;   // the byte after the byte order mark
  uint64_t offset_ = 0;  // of the next piece, in the text
  std::string piece_;
  platform::IoStatus status_;
};

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_SESSION_IMPORT_INPUT_H_
