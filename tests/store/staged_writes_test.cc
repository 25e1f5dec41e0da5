// A change's staged writes, made one write per stretch of the file before they are logged and
// applied, leave the file as the writes in their order would.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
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
  file.Coalesce();
  const std::vector<CachedFile::StagedWrite>& staged = file.Staged();
  ASSERT_EQ(staged.size(), 4u) << "0-30, 50 (empty), 100-105 and 600-603";
  for (size_t i = 1; i < staged.size(); ++i) {
    EXPECT_GT(staged[i].offset, staged[i - 1].offset + staged[i - 1].bytes.size()) << i;
  }
  std::vector<uint8_t> seen(expected.size());
  size_t got = 0;
  ASSERT_TRUE(file.ReadAt(0, seen.data(), seen.size(), &got).ok());
  EXPECT_EQ(seen, expected) << "read while staged";
  ASSERT_TRUE(file.Apply().ok());
  EXPECT_EQ(fs.Bytes("F"), expected);
}

}  // namespace
}  // namespace rollbook::store
