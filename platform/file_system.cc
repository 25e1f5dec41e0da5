/*
 * Builds the default FileSystem services from the basic ones each file system supplies: Open,
 * Create, Remove, Rename and the calls on an open File. Most thread one IoStatus through their
 * steps and go on only while it is ok, so the first failure is what the caller gets. Files opened
 * for one call are held by unique_ptr, so an early return closes them too.
 */
#include "platform/file_system.h"

#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include "platform/forwarding_file_system.h"

namespace rollbook::platform {

// The header spells this errno as a plain 40 without including <cerrno>; the build stops here
// where ELOOP has another value.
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
    // A read that comes short must not leave the zero fill of the first resize behind as file
    // bytes.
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
  // A temporary file left by an earlier run may be longer than bytes; without the cut its tail
  // would be renamed into place too.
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
    // From here path already has the new bytes and the temporary name is gone, so a failed
    // directory flush removes nothing.
    step = ReplaceStep::kSyncDirectory;
    status = SyncDirectoryOf(path);
  }
  if (!status.ok() && failed != nullptr) *failed = step;
  return status;
}

std::vector<IoStatus> FileSystem::SyncAllRewriting(const std::vector<File*>& files,
                                                   const std::function<IoStatus(size_t)>& rewrite) {
  std::vector<IoStatus> out;
  out.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    // The caller has already written the file, so the first run of the write step does nothing.
    // Only a WriteDurably that runs it again reaches rewrite(i).
    bool first = true;
    out.push_back(WriteDurably(*files[i], [&]() -> IoStatus {
      if (first) {
        first = false;
        return {};
      }
      return rewrite(i);
    }));
  }
  return out;
}

IoStatus FileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  if (Exists(to)) return {DosErrorFromErrno(EEXIST), EEXIST};
  std::unique_ptr<File> in;
  std::unique_ptr<File> out;
  uint64_t size = 0;
  IoStatus status = Open(from, OpenMode::kReadOnly, &in);
  if (status.ok()) status = in->Size(&size);
  if (status.ok()) status = Create(to, &out);
  std::vector<uint8_t> piece(size_t{1} << 20);
  for (uint64_t at = 0; status.ok() && at < size;) {
    size_t got = 0;
    status = in->ReadAt(at, piece.data(), piece.size(), &got);
    if (status.ok() && got == 0) break;
    if (status.ok()) status = out->WriteAt(at, piece.data(), got);
    at += got;
  }
  if (status.ok()) status = out->Sync();
  in.reset();
  out.reset();
  // The old name goes last, after the copy is flushed: an error in an earlier step leaves the
  // source in place.
  if (status.ok()) status = Remove(from);
  return status;
}

namespace {

// A file that removes itself when closed (FileSystem::CreateScratch).
class RemovedWhenClosed final : public ForwardingFile {
 public:
  RemovedWhenClosed(FileSystem& files, std::unique_ptr<File> base)
      : ForwardingFile(std::move(base)), files_(files) {}
  ~RemovedWhenClosed() override {
    // Copied before the close, because path() asks the base file, which CloseBase destroys.
    const std::string path = this->path();
    CloseBase();
    (void)files_.Remove(path);
  }

 private:
  // Used in the destructor, so the file system must outlive the scratch file.
  FileSystem& files_;
};

}  // namespace

IoStatus FileSystem::CreateScratch(const std::string& near, std::unique_ptr<File>* file) {
  std::unique_ptr<File> made;
  IoStatus status = Create(near, &made);
  if (!status.ok()) return status;
  *file = std::make_unique<RemovedWhenClosed>(*this, std::move(made));
  return {};
}

std::vector<IoStatus> FileSystem::WriteLists(const std::vector<std::vector<FileWrite>>& lists) {
  // Each status starts as success, which is what an empty list reports. A failure ends its own
  // list; the next one still runs.
  std::vector<IoStatus> out(lists.size());
  for (size_t i = 0; i < lists.size(); ++i) {
    for (const FileWrite& w : lists[i]) {
      out[i] = w.file->WriteAt(w.offset, w.bytes, w.n);
      if (!out[i].ok()) break;
    }
  }
  return out;
}

IoStatus FileSystem::ReadParts(File& file, const std::vector<FilePart>& parts,
                               const std::function<void(size_t, const uint8_t*)>& use) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < parts.size(); ++i) {
    // One buffer serves the parts in turn and only grows: parts of 10, 4 and 20 bytes size it to
    // 10, leave it, then size it to 20.
    if (bytes.size() < parts[i].n) bytes.resize(parts[i].n);
    size_t got = 0;
    File& from = parts[i].file != nullptr ? *parts[i].file : file;
    IoStatus status = from.ReadAt(parts[i].offset, bytes.data(), parts[i].n, &got);
    if (!status.ok()) return status;
    if (got == parts[i].n) use(i, bytes.data());
  }
  return {};
}

}  // namespace rollbook::platform
