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

}  // namespace rollbook::platform
