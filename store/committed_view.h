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
#include "platform/forwarding_file_system.h"
#include "store/block_cache.h"

namespace rollbook::store {

class CommittedView final : public platform::ForwardingFileSystem {
 public:
  // Reads the log beside `data_path`; empty() when it holds nothing to lay over the files.
  CommittedView(platform::FileSystem& base, const std::string& data_path);
  bool empty() const;

  platform::IoStatus Open(const std::string& path, platform::OpenMode mode,
                          std::unique_ptr<platform::File>* file) override;

  // `file` (opened read-only as the data file) with its changes laid over it.
  std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> file, int member);

 private:
  std::array<std::string, 4> paths_;
  std::array<std::vector<StagedWrite>, 4> writes_;
};

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_COMMITTED_VIEW_H_
