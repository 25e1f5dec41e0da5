#include "platform/file_system.h"

#include <cerrno>

namespace rollbook::platform {

static_assert(kNotARegularFile.sys_errno == ELOOP);

IoStatus FileSystem::AppendPrivate(const std::string& path, const std::string& bytes) {
  std::unique_ptr<File> file;
  uint64_t end = 0;
  IoStatus status;
  if (Exists(path)) {
    status = Open(path, OpenMode::kReadWriteDenyWrite, &file);
    if (status.ok()) status = file->Size(&end);
  } else {
    status = Create(path, &file);
  }
  if (status.ok()) status = file->WriteAt(end, bytes.data(), bytes.size());
  if (status.ok()) status = file->Sync();
  return status;
}

IoStatus FileSystem::ReadWhole(const std::string& path, std::string* bytes) {
  bytes->clear();
  std::unique_ptr<File> file;
  IoStatus status = Open(path, OpenMode::kReadOnly, &file);
  uint64_t size = 0;
  if (status.ok()) status = file->Size(&size);
  if (status.ok()) {
    bytes->resize(size);
    size_t got = 0;
    status = file->ReadAt(0, bytes->data(), bytes->size(), &got);
    bytes->resize(got);
  }
  return status;
}

IoStatus FileSystem::OpenPrivate(const std::string& path, std::unique_ptr<File>* file) {
  IoStatus status = Open(path, OpenMode::kReadWriteDenyWrite, file);
  if (status.sys_errno == ENOENT) status = Create(path, file);
  return status;
}

IoStatus FileSystem::ReplaceDurably(const std::string& path, const std::string& bytes,
                                    ReplaceStep* failed) {
  const std::string temp = path + ".tmp";
  ReplaceStep step = ReplaceStep::kWrite;
  std::unique_ptr<File> file;
  IoStatus status = OpenPrivate(temp, &file);
  if (!status.ok()) {
    if (failed != nullptr) *failed = step;
    return status;
  }
  status = file->Truncate(0);
  if (status.ok()) status = file->WriteAt(0, bytes.data(), bytes.size());
  if (status.ok()) status = file->Sync();
  file.reset();
  if (status.ok()) {
    step = ReplaceStep::kRename;
    status = Rename(temp, path);
  }
  if (!status.ok()) {
    (void)Remove(temp);
  } else {
    step = ReplaceStep::kSyncDirectory;
    status = SyncDirectoryOf(path);
  }
  if (!status.ok() && failed != nullptr) *failed = step;
  return status;
}

IoStatus FileSystem::ReadParts(File& file, const std::vector<FilePart>& parts,
                               const std::function<void(size_t, const uint8_t*)>& use) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (bytes.size() < parts[i].n) bytes.resize(parts[i].n);
    size_t got = 0;
    IoStatus status = file.ReadAt(parts[i].offset, bytes.data(), parts[i].n, &got);
    if (!status.ok()) return status;
    if (got == parts[i].n) use(i, bytes.data());
  }
  return {};
}

}  // namespace rollbook::platform
