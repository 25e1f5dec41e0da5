/*
 * Keeps files as nodes in a map from full path to shared_ptr, and gives out handles that hold the
 * same nodes. Because both sides own the node, removing, renaming or replacing a name changes only
 * the map, and a handle already open goes on with its contents. A handle registers in its node
 * when made and takes itself off when destroyed, which the write lock and OpenFiles rely on.
 * Failures of the name services go through Fail, which records them for last_error.
 */
#include "platform/testing/memory_file_system.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace rollbook::platform {

struct MemoryFileSystem::Node {
  std::vector<uint8_t> bytes;
  int writers = 0;  // handles holding the write lock
  std::vector<const File*> handles;
};

namespace {

// The DOS numbers of the few failures an in-memory file can have.
int DosError(int sys_errno) {
  switch (sys_errno) {
    case ENOENT:
      return 2;
    case EBADF:
      return 6;
    case EAGAIN:
      return 32;
    default:
      return 31;
  }
}

class MemoryFile final : public File {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::Node> node, std::string path, OpenMode mode)
      : node_(std::move(node)), path_(std::move(path)), mode_(mode) {
    node_->handles.push_back(this);
    // The lock is not checked here: Open refuses a second writer and Create starts a new node,
    // which keeps `writers` at 0 or 1.
    if (mode_ == OpenMode::kReadWriteDenyWrite) ++node_->writers;
  }
  ~MemoryFile() override {
    if (mode_ == OpenMode::kReadWriteDenyWrite) --node_->writers;
    std::erase(node_->handles, this);
  }

  IoStatus ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    const std::vector<uint8_t>& b = node_->bytes;
    // At or past the end a read succeeds with no bytes. Reading 8 bytes at offset 6 of a 10-byte
    // file gives 4.
    if (offset >= b.size()) return {};
    size_t avail = static_cast<size_t>(b.size() - offset);
    size_t take = n < avail ? n : avail;
    if (take > 0) std::memcpy(buf, b.data() + offset, take);
    *got = take;
    return {};
  }

  IoStatus WriteAt(uint64_t offset, const void* buf, size_t n) override {
    if (mode_ == OpenMode::kReadOnly) return {DosError(EBADF), EBADF};
    std::vector<uint8_t>& b = node_->bytes;
    // A write past the end fills the gap with zeros: 2 bytes at offset 10 of a 4-byte file make it
    // 12 bytes long, with bytes 4 to 9 zero.
    if (offset + n > b.size()) b.resize(static_cast<size_t>(offset + n), 0);
    if (n > 0) std::memcpy(b.data() + offset, buf, n);
    return {};
  }

  IoStatus Size(uint64_t* size) override {
    *size = node_->bytes.size();
    return {};
  }
  IoStatus Truncate(uint64_t size) override {
    if (mode_ == OpenMode::kReadOnly) return {DosError(EBADF), EBADF};
    // Only shortens; a size at or beyond the present one succeeds and changes nothing.
    if (size < node_->bytes.size()) node_->bytes.resize(static_cast<size_t>(size));
    return {};
  }
  IoStatus Sync() override { return {}; }
  const std::string& path() const override { return path_; }
  OpenMode mode() const override { return mode_; }

 private:
  std::shared_ptr<MemoryFileSystem::Node> node_;
  std::string path_;
  OpenMode mode_;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem() = default;
MemoryFileSystem::~MemoryFileSystem() = default;

IoStatus MemoryFileSystem::Fail(int sys_errno) {
  // A later success does not clear this, so last_error() keeps the most recent failure recorded
  // here.
  last_error_ = {DosError(sys_errno), sys_errno};
  return last_error_;
}

std::string MemoryFileSystem::FullPath(const std::string& path) {
  // Nothing else is normalised: "a" and "/mem/a" are one file, but "./a" is another.
  if (!path.empty() && path[0] == '/') return path;
  return "/mem/" + path;
}

IoStatus MemoryFileSystem::Open(const std::string& path, OpenMode mode,
                                std::unique_ptr<File>* file) {
  // Destroys the handle the caller held in this pointer, which gives up its write lock, so
  // reopening a path through the same pointer is not refused on its own account. After a failure
  // the pointer is null.
  file->reset();
  std::string full = FullPath(path);
  auto it = files_.find(full);
  if (it == files_.end()) return Fail(ENOENT);
  if (mode == OpenMode::kReadWriteDenyWrite && it->second->writers > 0) return Fail(EAGAIN);
  *file = std::make_unique<MemoryFile>(it->second, full, mode);
  return {};
}

IoStatus MemoryFileSystem::Create(const std::string& path, std::unique_ptr<File>* file) {
  file->reset();
  std::string full = FullPath(path);
  auto it = files_.find(full);
  if (it != files_.end()) {
    if (it->second->writers > 0) return Fail(EAGAIN);
    // Handles still open on the old file keep the old contents, as after unlink and create.
    files_.erase(it);
  }
  auto node = std::make_shared<Node>();
  files_[full] = node;
  *file = std::make_unique<MemoryFile>(node, full, OpenMode::kReadWriteDenyWrite);
  return {};
}

IoStatus MemoryFileSystem::Remove(const std::string& path) {
  auto it = files_.find(FullPath(path));
  if (it == files_.end()) return Fail(ENOENT);
  files_.erase(it);
  return {};
}

IoStatus MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  auto it = files_.find(FullPath(from));
  if (it == files_.end()) return Fail(ENOENT);
  // This copy keeps the node alive across the erase. Erasing before inserting also lets a file be
  // renamed to itself without being lost.
  std::shared_ptr<Node> node = it->second;
  files_.erase(it);
  // Handles open on a replaced file keep its contents, as after rename(2).
  files_[FullPath(to)] = std::move(node);
  return {};
}

IoStatus MemoryFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  auto it = files_.find(FullPath(from));
  if (it == files_.end()) return Fail(ENOENT);
  // Also refuses when both names are the same, since the source itself is then found.
  if (files_.count(FullPath(to)) != 0) return Fail(EEXIST);
  std::shared_ptr<Node> node = it->second;
  files_.erase(it);
  files_[FullPath(to)] = std::move(node);
  return {};
}

bool MemoryFileSystem::Exists(const std::string& path) { return files_.count(FullPath(path)) != 0; }

std::vector<OpenFileInfo> MemoryFileSystem::OpenFiles() {
  std::vector<OpenFileInfo> out;
  for (const auto& [path, node] : files_) {
    // Handles on a removed or replaced node cannot be reached from the map and are not listed. A
    // renamed file is listed under the path it was opened by.
    for (const File* f : node->handles) {
      out.push_back({f->path(), node->bytes.size(), f->mode()});
    }
  }
  return out;
}

IoStatus MemoryFileSystem::last_error() const { return last_error_; }

void MemoryFileSystem::set_critical_handler(CriticalErrorHandler* handler) { critical_ = handler; }

std::vector<uint8_t>& MemoryFileSystem::Bytes(const std::string& path) {
  // operator[] leaves a null pointer under a new name; it is filled at once because the other
  // methods use nodes without a check. The returned reference lasts as long as the node, so not
  // past a Remove when no handle is open.
  std::shared_ptr<Node>& node = files_[FullPath(path)];
  if (!node) node = std::make_shared<Node>();
  return node->bytes;
}

std::vector<std::string> MemoryFileSystem::Paths() const {
  std::vector<std::string> out;
  for (const auto& [path, node] : files_) out.push_back(path);
  return out;
}

}  // namespace rollbook::platform
