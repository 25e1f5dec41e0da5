/*
 * Takes down the writes made to a file set and repeats their sizes and places with bare pwrite and
 * fdatasync calls. After Begin, writes pass through LoggedFile into Note, which adds them to the
 * newest ChangeLog; that log is later handed to a Replay. FlushFloor::Replay shares it with four
 * long-lived threads, one per file, and waits for them through two atomic counters.
 * LogFloor::Replay does its work on the calling thread with one append. A failed system call in
 * the replay ends the process, so no time is reported for work that was not done.
 */
#include "bench/flush_floor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/change_log.h"

namespace rollbook::bench {
namespace {

void Must(bool ok, const char* what) {
  if (!ok) {
    std::perror(what);
    std::exit(1);
  }
}

// Writes real bytes instead of just setting a length, so later writes inside the file land on
// blocks that already hold data. 2500000 bytes go out as two chunks of 1048576 and one of 402848;
// for 0 bytes there is only the fsync.
void Fill(int fd, uint64_t bytes) {
  std::vector<char> chunk(1 << 20, 'x');
  for (uint64_t at = 0; at < bytes; at += chunk.size()) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), bytes - at));
    Must(::pwrite(fd, chunk.data(), n, static_cast<off_t>(at)) == static_cast<ssize_t>(n),
         "floor fill");
  }
  Must(::fsync(fd) == 0, "floor fsync");
}

// Which of the four files a path is, by its extension; -1 for any other.
int FileIndex(const std::string& path) {
  // The order is that of the ChangeLog array, since the position found here becomes the index into
  // it.
  static constexpr const char* kExtensions[] = {".DAT", ".MEM", ".K01", ".K02"};
  for (int i = 0; i < 4; ++i) {
    size_t n = std::strlen(kExtensions[i]);
    if (path.size() >= n && path.compare(path.size() - n, n, kExtensions[i]) == 0) return i;
  }
  return -1;
}

}  // namespace

// Keeps its own running file size, so that the size before each write is known without asking the
// base file every time. It refers back to the WriteLog, which must outlive the files it hands out.
class WriteLog::LoggedFile final : public platform::File {
 public:
  LoggedFile(WriteLog& log, int index, std::unique_ptr<platform::File> base)
      : log_(log), index_(index), base_(std::move(base)) {
    Must(base_->Size(&size_).ok(), "log size");
  }
  platform::IoStatus ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    return base_->ReadAt(offset, buf, n, got);
  }
  platform::IoStatus WriteAt(uint64_t offset, const void* buf, size_t n) override {
    // Noted before size_ moves on, because the replay needs the size as it was. Appending 512
    // bytes to a file of 4096 notes size_before 4096 and then makes size_ 4608.
    log_.Note(index_, {offset, size_, static_cast<uint32_t>(n)});
    size_ = std::max<uint64_t>(size_, offset + n);
    return base_->WriteAt(offset, buf, n);
  }
  platform::IoStatus Size(uint64_t* size) override { return base_->Size(size); }
  platform::IoStatus Truncate(uint64_t size) override {
    size_ = std::min(size_, size);
    return base_->Truncate(size);
  }
  platform::IoStatus Sync() override { return base_->Sync(); }
  const std::string& path() const override { return base_->path(); }
  platform::OpenMode mode() const override { return base_->mode(); }
  platform::File& base() { return *base_; }

 private:
  WriteLog& log_;
  int index_;
  std::unique_ptr<platform::File> base_;
  uint64_t size_ = 0;
};

WriteLog::WriteLog(platform::FileSystem& base) : ForwardingFileSystem(base) {}
WriteLog::~WriteLog() = default;

void WriteLog::Note(int file, const TouchedWrite& write) {
  // Writes before the first Begin, such as those of opening the set, belong to no change and are
  // dropped.
  if (!logs_.empty()) logs_.back()[file].push_back(write);
}

platform::IoStatus WriteLog::Wrap(const std::string& path, platform::IoStatus status,
                                  std::unique_ptr<platform::File>* file) {
  // Files with another extension stay unwrapped, so their writes are not taken down.
  int index = FileIndex(path);
  if (status.ok() && *file && index >= 0) {
    *file = std::make_unique<LoggedFile>(*this, index, std::move(*file));
  }
  return status;
}

std::vector<platform::IoStatus> WriteLog::SyncAll(const std::vector<platform::File*>& files) {
  std::vector<platform::File*> bases;
  for (platform::File* file : files) {
    // The cast gives null for a file that Wrap left alone; that one is passed on as it is, in the
    // same position.
    auto* logged = dynamic_cast<LoggedFile*>(file);
    bases.push_back(logged ? &logged->base() : file);
  }
  return base().SyncAll(bases);
}

platform::IoStatus WriteLog::ReadLarge(platform::File& file, uint64_t offset, void* buf, size_t n,
                                       size_t* got) {
  auto* logged = dynamic_cast<LoggedFile*>(&file);
  return base().ReadLarge(logged ? logged->base() : file, offset, buf, n, got);
}

platform::IoStatus WriteLog::Open(const std::string& path, platform::OpenMode mode,
                                  std::unique_ptr<platform::File>* file) {
  return Wrap(path, base().Open(path, mode, file), file);
}

platform::IoStatus WriteLog::Create(const std::string& path,
                                    std::unique_ptr<platform::File>* file) {
  return Wrap(path, base().Create(path, file), file);
}

FlushFloor::FlushFloor(const std::string& dir, const std::array<uint64_t, 4>& sizes) {
  for (int i = 0; i < 4; ++i) {
    paths_.push_back(dir + "/floor" + std::to_string(i) + ".tmp");
    fds_[i] = ::open(paths_[i].c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    Must(fds_[i] >= 0, "floor open");
    Fill(fds_[i], sizes[i]);
    sizes_[i] = sizes[i];
  }
  // Started only after the loop above has finished, since the threads use fds_ and sizes_. From
  // then on each sizes_ entry is touched by its own thread alone and needs no lock.
  for (int i = 0; i < 4; ++i) workers_.emplace_back([this, i] { Worker(i); });
}

FlushFloor::~FlushFloor() {
  // Set before the round is raised, so a woken worker sees it and returns instead of replaying.
  // The joins come before the closes because a worker may still be using its descriptor.
  stop_ = true;
  round_.fetch_add(1);
  round_.notify_all();
  for (auto& t : workers_) t.join();
  for (int i = 0; i < 4; ++i) {
    ::close(fds_[i]);
    ::unlink(paths_[i].c_str());
  }
}

void FlushFloor::Work(int file) {
  static const std::vector<char> bytes(1 << 16, 'r');
  int fd = fds_[file];
  // For growth, the offset moves by what this file has gained over the recorded one. With
  // size_before 1000 and a current size of 1300, 100 bytes at 1000 go to 1300, and the size
  // becomes 1400. The inner min keeps the unsigned difference at zero when this file is the
  // shorter one.
  for (const TouchedWrite& w : (*change_)[file]) {
    // Inside the file: the same place. Past its end: as far past the end as it was then.
    uint64_t offset = w.offset + w.length <= w.size_before
                          ? w.offset
                          : w.offset + (sizes_[file] - std::min(sizes_[file], w.size_before));
    // Writes longer than the 64 KiB buffer go out in pieces: 150000 bytes as 65536, 65536 and
    // 18928.
    for (uint32_t done = 0; done < w.length;) {
      uint32_t n = std::min<uint32_t>(w.length - done, static_cast<uint32_t>(bytes.size()));
      Must(::pwrite(fd, bytes.data(), n, static_cast<off_t>(offset + done)) ==
               static_cast<ssize_t>(n),
           "floor write");
      done += n;
    }
    sizes_[file] = std::max(sizes_[file], offset + w.length);
  }
  // Reached even when the change has no writes for this file, so each round costs four flushes.
  Must(::fdatasync(fd) == 0, "floor fdatasync");
}

void FlushFloor::Worker(int file) {
  uint64_t seen = 0;
  for (;;) {
    // Returns at once if the round has already moved past `seen`, so a thread that starts late
    // does not miss a Replay.
    round_.wait(seen);
    seen = round_.load();
    if (stop_) return;
    Work(file);
    // fetch_add gives the old count, so only the last of the four sees 3 + 1 and wakes the caller.
    if (done_.fetch_add(1) + 1 == 4) done_.notify_one();
  }
}

void FlushFloor::Replay(const ChangeLog& change) {
  // The change and the zeroed count must be in place before the round is raised, as workers may
  // start at that moment. Keeping a bare pointer works because Replay does not return until all
  // four are done.
  change_ = &change;
  done_ = 0;
  round_.fetch_add(1);
  round_.notify_all();
  for (int d = done_.load(); d != 4; d = done_.load()) done_.wait(d);
}

LogFloor::LogFloor(const std::string& dir) : path_(dir + "/floor-log.tmp") {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  Must(fd_ >= 0, "floor open");
  Fill(fd_, store::kLogHeaderSize);
  end_ = store::kLogHeaderSize;
}

LogFloor::~LogFloor() {
  ::close(fd_);
  ::unlink(path_.c_str());
}

void LogFloor::Replay(const ChangeLog& change) {
  // Two writes of 512 and 100 bytes give 9 + 525 + 113 = 647.
  size_t n = 9;
  for (const auto& writes : change) {
    for (const TouchedWrite& w : writes) n += 13 + w.length;
  }
  // Grows to the largest record met and is then reused, which spares later replays the allocation.
  if (record_.size() < n) record_.resize(n, 'r');
  // Tested before the append: a record that ends exactly at the limit still fits, and one that
  // would pass it starts again behind the header.
  if (end_ + n > store::kCheckpointBytes) {
    Must(::ftruncate(fd_, store::kLogHeaderSize) == 0, "floor truncate");
    end_ = store::kLogHeaderSize;
  }
  Must(::pwrite(fd_, record_.data(), n, static_cast<off_t>(end_)) == static_cast<ssize_t>(n),
       "floor write");
  end_ += n;
  // The append made the file longer, and fdatasync also brings the new size to disk, since the
  // data could not be read back without it.
  Must(::fdatasync(fd_) == 0, "floor fdatasync");
}

}  // namespace rollbook::bench
