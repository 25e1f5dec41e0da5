// The floor of a durable add: the blocks an add touches, written to four files and flushed, with
// nothing else around it. One add of a record with a memo touches
//
//   data file   the 85-byte header at 0 and the 149-byte slot appended at the end
//   memo file   the 256-byte block appended at the end (none for a blank memo)
//   key files   each: one 512-byte leaf node and the 35-byte header at 0
//
// and then flushes all four. The four files are flushed by four threads at once (as the store
// should), or one after another.
#ifndef ROLLBOOK_BENCH_FLUSH_FLOOR_H_
#define ROLLBOOK_BENCH_FLUSH_FLOOR_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace rollbook::bench {

class FlushFloor {
 public:
  // Makes four scratch files in `dir` of `data_bytes`, `memo_bytes` and (twice) `key_bytes`,
  // flushed, so that the appends land at the end of files of the real sizes.
  FlushFloor(const std::string& dir, uint64_t data_bytes, uint64_t memo_bytes, uint64_t key_bytes,
             bool concurrent);
  ~FlushFloor();
  FlushFloor(const FlushFloor&) = delete;
  FlushFloor& operator=(const FlushFloor&) = delete;

  // One add's writes and flushes; `memo` tells whether the memo block is written.
  void Add(bool memo);

 private:
  void Work(int file);    // the writes and the flush of one file for the current add
  void Worker(int file);  // a thread that does Work(file) for every add

  std::vector<std::string> paths_;
  int fds_[4] = {-1, -1, -1, -1};
  uint64_t data_end_, memo_end_, key_nodes_;
  uint64_t adds_ = 0;
  bool memo_ = false;
  bool concurrent_;
  std::atomic<uint64_t> round_{0};
  std::atomic<int> done_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> workers_;
};

}  // namespace rollbook::bench

#endif  // ROLLBOOK_BENCH_FLUSH_FLOOR_H_
