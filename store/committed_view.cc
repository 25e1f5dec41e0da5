/*
 * Overlays committed but not yet replayed writes on files opened read-only. The constructor
 * gathers the writes from the log into one list per file of the set. Open lets the underlying file
 * system do the opening, then wraps a file whose path belongs to the set and whose list is not
 * empty.
 */
#include "store/committed_view.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "store/change_log.h"
#include "store/file_name.h"
#include "store/key_file.h"

namespace rollbook::store {
namespace {

class ViewFile final : public platform::File {
 public:
  ViewFile(std::unique_ptr<platform::File> base, std::vector<StagedWrite> writes)
      : base_(std::move(base)), writes_(std::move(writes)) {
    // The furthest byte that a write reaches, since writes may extend the file: 20 bytes at offset
    // 90 of a 100-byte file make Size report 110.
    for (const StagedWrite& w : writes_) end_ = std::max(end_, w.offset + w.bytes.size());
  }
  platform::IoStatus ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    return ReadWithWrites(*base_, writes_, end_, offset, buf, n, got);
  }
  platform::IoStatus WriteAt(uint64_t, const void*, size_t) override {
    return {platform::DosErrorFromErrno(EBADF), EBADF};  // a view is read-only
  }
  platform::IoStatus Truncate(uint64_t) override {
    return {platform::DosErrorFromErrno(EBADF), EBADF};
  }
  platform::IoStatus Size(uint64_t* size) override {
    platform::IoStatus status = base_->Size(size);
    if (status.ok()) *size = std::max(*size, end_);
    return status;
  }
  platform::IoStatus Sync() override { return base_->Sync(); }
  const std::string& path() const override { return base_->path(); }
  platform::OpenMode mode() const override { return base_->mode(); }

 private:
  std::unique_ptr<platform::File> base_;
  std::vector<StagedWrite> writes_;
  uint64_t end_ = 0;
};

}  // namespace

CommittedView::CommittedView(platform::FileSystem& base, const std::string& data_path)
    : ForwardingFileSystem(base),
      paths_{data_path, WithExtension(data_path, ".MEM"), KeyFileName(data_path, 1),
             KeyFileName(data_path, 2)} {
  CommittedChanges(base, data_path, &writes_);
}

bool CommittedView::empty() const {
  return std::all_of(writes_.begin(), writes_.end(), [](const auto& w) { return w.empty(); });
}

std::unique_ptr<platform::File> CommittedView::Wrap(std::unique_ptr<platform::File> file,
                                                    int member) {
  // A file without changes is returned as it is. Otherwise the wrapper gets its own copy of the
  // list.
  if (writes_[member].empty()) return file;
  return std::make_unique<ViewFile>(std::move(file), writes_[member]);
}

platform::IoStatus CommittedView::Open(const std::string& path, platform::OpenMode mode,
                                       std::unique_ptr<platform::File>* file) {
  platform::IoStatus status = base().Open(path, mode, file);
  if (!status.ok() || mode != platform::OpenMode::kReadOnly) return status;
  // The comparison is by exact text, so the data path given to the constructor must already have
  // the form that FullPath returns.
  std::string full = base().FullPath(path);
  for (int i = 0; i < 4; ++i) {
    if (full == paths_[i]) *file = Wrap(std::move(*file), i);
  }
  return status;
}

}  // namespace rollbook::store
