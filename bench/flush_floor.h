// The floor of a durable change: the same blocks the store wrote for it, written again to four
// files of the same sizes and flushed, with nothing else around it.
//
// The store's writes are taken down while it works (WriteLog, through a file system that passes
// everything on) and played back here: a write inside the file goes to the same offset, a write
// that made the file longer goes to the same distance from the end, so the file grows as the
// store's did. The four files are flushed by four threads at once.
//
// The store itself flushes one file per change (its change log, store/change_log.h): LogFloor is
// that floor, the change's writes laid out as one record of the log would hold them, appended to
// one scratch file and flushed once.
#ifndef ROLLBOOK_BENCH_FLUSH_FLOOR_H_
#define ROLLBOOK_BENCH_FLUSH_FLOOR_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/forwarding_file_system.h"

namespace rollbook::bench {

struct TouchedWrite {
  uint64_t offset;
  uint64_t size_before;  // the file's size just before the write
  uint32_t length;
};
// One change's writes, per file: data, memo, key 1, key 2.
using ChangeLog = std::array<std::vector<TouchedWrite>, 4>;

// Passes every service to `base` and takes down the writes to the four files of a file set in
// the change begun last (Begin). Sync and SyncAll go to `base` unchanged.
class WriteLog final : public platform::ForwardingFileSystem {
 public:
  explicit WriteLog(platform::FileSystem& base);
  ~WriteLog() override;

  void Begin() { logs_.emplace_back(); }
  const std::vector<ChangeLog>& changes() const { return logs_; }

  platform::IoStatus Open(const std::string& path, platform::OpenMode mode,
                          std::unique_ptr<platform::File>* file) override;
  platform::IoStatus Create(const std::string& path,
                            std::unique_ptr<platform::File>* file) override;
  // The files under the log's own, so that the base flushes and reads them as it would.
  std::vector<platform::IoStatus> SyncAll(const std::vector<platform::File*>& files) override;
  platform::IoStatus ReadLarge(platform::File& file, uint64_t offset, void* buf, size_t n,
                               size_t* got) override;

  class LoggedFile;
  void Note(int file, const TouchedWrite& write);

 private:
  platform::IoStatus Wrap(const std::string& path, platform::IoStatus status,
                          std::unique_ptr<platform::File>* file);
  std::vector<ChangeLog> logs_;
};

class FlushFloor {
 public:
  // Four scratch files in `dir` of the given sizes (data, memo, key 1, key 2), flushed.
  FlushFloor(const std::string& dir, const std::array<uint64_t, 4>& sizes);
  ~FlushFloor();
  FlushFloor(const FlushFloor&) = delete;
  FlushFloor& operator=(const FlushFloor&) = delete;

  // One change's writes, then the four flushes.
  void Replay(const ChangeLog& change);

 private:
  void Work(int file);    // the writes and the flush of one file for the current change
  void Worker(int file);  // a thread that does Work(file) for every change

  std::vector<std::string> paths_;
  int fds_[4] = {-1, -1, -1, -1};
  uint64_t sizes_[4];
  const ChangeLog* change_ = nullptr;
  std::atomic<uint64_t> round_{0};
  std::atomic<int> done_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> workers_;
};

// One flush of one file: each change's writes as one log record (an 8-byte record head, a kind
// byte, then per write 13 bytes of file, offset and length and its bytes), appended to a scratch
// file and flushed with fdatasync. The file starts with one 512-byte sector and goes back to it
// once it holds the log's checkpoint size (store::kCheckpointBytes).
class LogFloor {
 public:
  explicit LogFloor(const std::string& dir);
  ~LogFloor();
  LogFloor(const LogFloor&) = delete;
  LogFloor& operator=(const LogFloor&) = delete;

  void Replay(const ChangeLog& change);

 private:
  std::string path_;
  int fd_ = -1;
  uint64_t end_ = 0;
  std::vector<char> record_;
};

}  // namespace rollbook::bench

#endif  // ROLLBOOK_BENCH_FLUSH_FLOOR_H_
