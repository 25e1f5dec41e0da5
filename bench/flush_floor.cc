#include "bench/flush_floor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rollbook::bench {
namespace {

void Must(bool ok, const char* what) {
  if (!ok) {
    std::perror(what);
    std::exit(1);
  }
}

void Fill(int fd, uint64_t bytes) {
  std::vector<char> chunk(1 << 20, 'x');
  for (uint64_t at = 0; at < bytes; at += chunk.size()) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), bytes - at));
    Must(::pwrite(fd, chunk.data(), n, static_cast<off_t>(at)) == static_cast<ssize_t>(n),
         "floor fill");
  }
  Must(::fsync(fd) == 0, "floor fsync");
}

}  // namespace

FlushFloor::FlushFloor(const std::string& dir, uint64_t data_bytes, uint64_t memo_bytes,
                       uint64_t key_bytes, bool concurrent)
    : data_end_(data_bytes),
      memo_end_(memo_bytes),
      key_nodes_(key_bytes / 512),
      concurrent_(concurrent) {
  const uint64_t sizes[4] = {data_bytes, memo_bytes, key_bytes, key_bytes};
  for (int i = 0; i < 4; ++i) {
    paths_.push_back(dir + "/floor" + std::to_string(i) + ".tmp");
    fds_[i] = ::open(paths_[i].c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    Must(fds_[i] >= 0, "floor open");
    Fill(fds_[i], sizes[i]);
  }
  if (concurrent_) {
    for (int i = 0; i < 4; ++i) workers_.emplace_back([this, i] { Worker(i); });
  }
}

FlushFloor::~FlushFloor() {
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
  char block[512];
  std::memset(block, 'r', sizeof block);
  int fd = fds_[file];
  if (file == 0) {
    Must(::pwrite(fd, block, 85, 0) == 85, "floor header");
    Must(::pwrite(fd, block, 149, static_cast<off_t>(data_end_ + adds_ * 149)) == 149,
         "floor slot");
  } else if (file == 1) {
    if (!memo_) return;
    Must(::pwrite(fd, block, 256, static_cast<off_t>(memo_end_)) == 256, "floor memo");
  } else {
    // A leaf somewhere in the tree: spread the adds over the nodes as random keys would.
    uint64_t node = 1 + (adds_ * 2654435761u + static_cast<uint64_t>(file)) % (key_nodes_ - 1);
    Must(::pwrite(fd, block, 512, static_cast<off_t>(node * 512)) == 512, "floor node");
    Must(::pwrite(fd, block, 35, 0) == 35, "floor key header");
  }
  Must(::fdatasync(fd) == 0, "floor fdatasync");
}

void FlushFloor::Worker(int file) {
  uint64_t seen = 0;
  for (;;) {
    round_.wait(seen);
    seen = round_.load();
    if (stop_) return;
    Work(file);
    if (done_.fetch_add(1) + 1 == 4) done_.notify_one();
  }
}

void FlushFloor::Add(bool memo) {
  memo_ = memo;
  if (concurrent_) {
    done_ = 0;
    round_.fetch_add(1);
    round_.notify_all();
    for (int d = done_.load(); d != 4; d = done_.load()) done_.wait(d);
  } else {
    for (int i = 0; i < 4; ++i) Work(i);
  }
  if (memo) memo_end_ += 256;
  ++adds_;
}

}  // namespace rollbook::bench
