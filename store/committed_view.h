// A read-only view of a file set as the replay of its change log would leave it: a FileSystem
// that passes every service to another one, and opens the four files of the set read-only with
// the log's committed changes laid over them (change_log.h, CommittedChanges). For a file set
// that cannot be opened for writing (a read-only directory, or files only readable) after a cut:
// it then reads whole, though the log cannot be replayed.
#ifndef ROLLBOOK_STORE_COMMITTED_VIEW_H_
#define ROLLBOOK_STORE_COMMITTED_VIEW_H_

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "store/block_cache.h"

namespace rollbook::store {

class CommittedView final : public platform::FileSystem {
 public:
  // Reads the log beside `data_path`; empty() when it holds nothing to lay over the files.
  CommittedView(platform::FileSystem& base, const std::string& data_path);
  bool empty() const;

  platform::IoStatus Open(const std::string& path, platform::OpenMode mode,
                          std::unique_ptr<platform::File>* file) override;
  platform::IoStatus Create(const std::string& path,
                            std::unique_ptr<platform::File>* file) override {
    return base_.Create(path, file);
  }
  platform::IoStatus Remove(const std::string& path) override { return base_.Remove(path); }
  bool Exists(const std::string& path) override { return base_.Exists(path); }
  std::string FullPath(const std::string& path) override { return base_.FullPath(path); }
  std::vector<platform::OpenFileInfo> OpenFiles() override { return base_.OpenFiles(); }
  platform::IoStatus last_error() const override { return base_.last_error(); }
  void set_critical_handler(platform::CriticalErrorHandler* handler) override {
    base_.set_critical_handler(handler);
  }

  // `file` (opened read-only as the data file) with its changes laid over it.
  std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> file, int member);

 private:
  platform::FileSystem& base_;
  std::array<std::string, 4> paths_;
  std::array<std::vector<StagedWrite>, 4> writes_;
};

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_COMMITTED_VIEW_H_
