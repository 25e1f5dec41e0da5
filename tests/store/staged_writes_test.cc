// A change's staged writes, made one write per stretch of the file before they are logged and
// applied, leave the file as the writes in their order would.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "platform/testing/memory_file_system.h"
#include "store/block_cache.h"

namespace rollbook::store {
namespace {

TEST(StagedWrites, CoalescedTheyLeaveTheFileAsInOrder) {
  struct Write {
    uint64_t offset;
    size_t n;
    uint8_t byte;
  };
  // Touching, overlapping (the later wins), inside another, apart, past the end, empty, repeated.
  const std::vector<Write> writes = {{10, 10, 'a'}, {20, 10, 'b'}, {15, 10, 'c'}, {12, 2, 'd'},
                                     {100, 6, 'e'}, {0, 1, 'f'},   {600, 4, 'g'}, {50, 0, 'h'},
                                     {100, 6, 'i'}, {29, 2, 'j'},  {1, 9, 'k'}};
  platform::MemoryFileSystem fs;
  std::vector<uint8_t>& bytes = fs.Bytes("F");
  bytes.assign(512, '.');
  std::vector<uint8_t> expected = bytes;
  for (const Write& w : writes) {
    if (expected.size() < w.offset + w.n) expected.resize(w.offset + w.n, 0);
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(w.offset), w.n, w.byte);
  }
  std::unique_ptr<platform::File> base;
  ASSERT_TRUE(fs.Open("F", platform::OpenMode::kReadWriteDenyWrite, &base).ok());
  CachedFile file(std::move(base), 6, 64);
  file.Stage();
  for (const Write& w : writes) {
    const std::vector<uint8_t> b(w.n, w.byte);
    ASSERT_TRUE(file.WriteAt(w.offset, b.data(), b.size()).ok());
  }
  const CachedFile::StagedRuns& staged = file.Staged();
  ASSERT_EQ(staged.size(), 4u) << "0-30, 50 (empty), 100-105 and 600-603";
  size_t bytes_held = 0;
  for (auto run = staged.begin(); run != staged.end(); ++run) {
    bytes_held += run->second.size();
    if (run == staged.begin()) continue;
    auto before = std::prev(run);
    EXPECT_GT(run->first, before->first + before->second.size()) << run->first;
  }
  EXPECT_EQ(file.staged_bytes(), bytes_held);
  std::vector<uint8_t> seen(expected.size());
  size_t got = 0;
  ASSERT_TRUE(file.ReadAt(0, seen.data(), seen.size(), &got).ok());
  EXPECT_EQ(seen, expected) << "read while staged";
  ASSERT_TRUE(file.Apply().ok());
  EXPECT_EQ(fs.Bytes("F"), expected);
}

// Reads while staged against the writes laid over the file one by one, in order
// (ReadWithWrites over the writes as made): a file written onward from its end, writes that
// overlap and touch runs on either side, ones that join several runs, and writes before a run.
TEST(StagedWrites, ReadsWhileStagedMatchTheWritesInOrder) {
  struct Pattern {
    const char* what;
    uint64_t span;  // writes start below this
    size_t longest;
    bool onward;  // each write starts where the last one ended (a memo file being appended to)
  };
  const Pattern kPatterns[] = {
      {"growing from the end", 0, 300, true},
      {"overlapping and touching, small", 200, 24, false},
      {"overlapping, longer than the gaps", 4096, 700, false},
      {"sparse, past the end of the file", 20000, 512, false},
  };
  std::mt19937 random(7);
  for (const Pattern& p : kPatterns) {
    platform::MemoryFileSystem fs;
    std::vector<uint8_t>& bytes = fs.Bytes("F");
    bytes.resize(3000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    std::unique_ptr<platform::File> base, reference;
    ASSERT_TRUE(fs.Open("F", platform::OpenMode::kReadWriteDenyWrite, &base).ok());
    ASSERT_TRUE(fs.Open("F", platform::OpenMode::kReadOnly, &reference).ok());
    CachedFile file(std::move(base), 85, 149);
    file.Stage();
    std::vector<StagedWrite> in_order;
    uint64_t end = 0, next = 1000;
    for (int step = 0; step < 400; ++step) {
      const size_t n = 1 + random() % p.longest;
      const uint64_t offset = p.onward ? next : random() % p.span;
      next = offset + n;
      std::vector<uint8_t> b(n);
      for (uint8_t& c : b) c = static_cast<uint8_t>(random());
      ASSERT_TRUE(file.WriteAt(offset, b.data(), b.size()).ok());
      in_order.push_back({offset, std::move(b)});
      end = std::max(end, next);
      // A read of a few places, short and long, against the same read of the writes in order.
      for (int r = 0; r < 3; ++r) {
        const uint64_t at = random() % (end + 64);
        const size_t want = 1 + random() % (r == 2 ? 4 * p.longest : 64);
        std::vector<uint8_t> seen(want, 0xEE), expected(want, 0xEE);
        size_t got = 0, expected_got = 0;
        ASSERT_TRUE(file.ReadAt(at, seen.data(), want, &got).ok());
        ASSERT_TRUE(
            ReadWithWrites(*reference, in_order, end, at, expected.data(), want, &expected_got)
                .ok());
        ASSERT_EQ(got, expected_got) << p.what << ", step " << step << ", at " << at;
        ASSERT_EQ(seen, expected) << p.what << ", step " << step << ", at " << at;
      }
      uint64_t size = 0;
      ASSERT_TRUE(file.Size(&size).ok());
      ASSERT_EQ(size, std::max<uint64_t>(3000, end)) << p.what;
    }
    // What the log would hold is what the writes coalesced at the end make.
    std::vector<StagedWrite> coalesced = in_order;
    CoalesceWrites(&coalesced);
    ASSERT_EQ(file.Staged().size(), coalesced.size()) << p.what;
    size_t i = 0, held = 0;
    for (const auto& [offset, run] : file.Staged()) {
      EXPECT_EQ(offset, coalesced[i].offset) << p.what;
      EXPECT_EQ(run, coalesced[i].bytes) << p.what;
      held += run.size();
      ++i;
    }
    EXPECT_EQ(file.staged_bytes(), held) << p.what << ": what a batch's size is judged by";
  }
}

}  // namespace
}  // namespace rollbook::store
