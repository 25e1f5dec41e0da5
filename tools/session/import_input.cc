/*
 * Gives an import its text by reads at stated offsets in one open file, which is what lets it
 * start again. Open settles which file that is, its size and where the text starts; Next and
 * TextAt then add start_ to offsets counted in the text. The first failed read stays in status_
 * and stops later reads, even after Rewind.
 */
#include "tools/session/import_input.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <random>
#include <system_error>

#include "tools/session/file_set.h"

namespace rollbook::tools {
namespace {

// Something that can be read only once: a pipe, a FIFO, a device (/dev/stdin is followed to what
// it stands for). A directory is left to the file system, which refuses to read it.
bool IsReadOnce(const std::string& path) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(path, error);
  // A path that is missing or cannot be examined gives false, so Open tries it as a file and
  // reports that failure.
  return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
         !std::filesystem::is_directory(status);
}

std::string TemporaryName(const std::string& dir) {
  std::random_device random;
  char hex[17];
  uint64_t n = (uint64_t{random()} << 32) | random();
  for (int i = 15; i >= 0; --i, n >>= 4) hex[i] = "0123456789abcdef"[n & 15];
  hex[16] = '\0';
  return (dir.empty() ? std::string(".") : dir) + (dir.empty() || dir.back() != '/' ? "/" : "") +
         "rollbook-import-" + hex + ".tmp";
}

}  // namespace

ImportInput::~ImportInput() {
  // Closed before it is removed, since some systems refuse to remove an open file.
  file_.reset();
  if (!copy_path_.empty()) env_.files.Remove(copy_path_);
}

Status ImportInput::Open(const std::string& path, const std::string& dir) {
  path_ = path;
  if (path == "-") {
    if (Status copied = Copy(env_.in, dir); !copied.ok()) return copied;
  } else if (IsReadOnce(path)) {
    std::ifstream from(path, std::ios::binary);
    if (!from) return Failure{"cannot read " + path + ": it cannot be opened"};
    if (Status copied = Copy(from, dir); !copied.ok()) return copied;
  } else {
    status_ = env_.files.Open(path, platform::OpenMode::kReadOnly, &file_);
    if (status_.ok()) status_ = file_->Size(&size_);
    if (!status_.ok()) return failure();
  }
  // start_ is still 0 here, so this reads the file's first bytes. With the mark, a file of 10
  // bytes has a text of 7.
  std::string head = TextAt(0, 3);
  if (failed()) return failure();
  start_ = head == "\xEF\xBB\xBF" ? 3 : 0;
  return {};
}

Status ImportInput::Copy(std::istream& from, const std::string& dir) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string where = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : dir;
  const std::string name = TemporaryName(where);
  std::string what = path_ == "-" ? "standard input" : path_;
  auto refuse = [&](platform::IoStatus status) -> Status {
    return Failure{"cannot read " + what + ": cannot write its copy " + name, status};
  };
  // AppendPrivate would add to a file already there. copy_path_ is still empty, so the destructor
  // leaves that file alone.
  if (env_.files.Exists(name)) return refuse({80, 17 /* EEXIST */});
  // Created empty, readable and writable by its owner alone, then written through the open file.
  platform::IoStatus status = env_.files.AppendPrivate(name, "");
  // Noted before the file is opened, so that the destructor removes the copy even if opening or
  // writing it fails.
  if (status.ok()) copy_path_ = name;
  if (status.ok()) status = env_.files.Open(name, platform::OpenMode::kReadWriteDenyWrite, &file_);
  std::string buffer(piece_bytes_ < kImportPieceBytes ? kImportPieceBytes : piece_bytes_, '\0');
  while (status.ok() && from) {
    from.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    auto got = static_cast<size_t>(from.gcount());
    // The last read usually comes up short and sets the stream's fail bit, yet its bytes count:
    // they are written before the loop tests the stream again.
    if (got == 0) break;
    status = file_->WriteAt(size_, buffer.data(), got);
    size_ += got;
  }
  if (!status.ok()) return refuse(status);
  if (from.bad()) return Failure{"cannot read " + what};
  return {};
}

bool ImportInput::Next(std::string_view* piece) {
  if (!status_.ok() || offset_ >= text_size()) return false;
  piece_.resize(std::min<uint64_t>(piece_bytes_, text_size() - offset_));
  size_t got = 0;
  status_ = file_->ReadAt(start_ + offset_, piece_.data(), piece_.size(), &got);
  if (!status_.ok()) return false;
  if (got == 0) {
    offset_ = text_size();  // the file was cut short after it was opened
    return false;
  }
  // A read may give less than was asked; offset_ moves by what came, so the next piece starts
  // right after it.
  piece_.resize(got);
  offset_ += got;
  *piece = piece_;
  return true;
}

// Leaves offset_ and piece_ alone, so it can be called between two calls of Next while the last
// piece is in use. A failure here ends Next too.
std::string ImportInput::TextAt(uint64_t offset, size_t n) {
  std::string out;
  if (!status_.ok() || offset >= text_size()) return out;
  out.resize(std::min<uint64_t>(n, text_size() - offset));
  size_t got = 0;
  status_ = file_->ReadAt(start_ + offset, out.data(), out.size(), &got);
  out.resize(status_.ok() ? got : 0);
  return out;
}

Failure ImportInput::failure() const {
  // A directory opens, on some systems, and then cannot be read.
  if (path_ != "-" && env_.files.Exists(path_) && env_.files.IsDirectory(path_)) {
    return Failure{"cannot read " + path_ + ": it is a directory"};
  }
  return Failure{"cannot read " + path_, status_};
}

}  // namespace rollbook::tools
