// The POSIX file system's flushes side by side (SyncAll) and large reads in parts (ReadLarge):
// the same outcome as Sync and ReadAt one file, one read at a time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/temp_dir.h"

namespace rollbook::platform {
namespace {

using testing::TempDir;

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  uint32_t x = 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

TEST(PosixLargeIo, SyncAllFlushesEveryFileAndAnswersForEach) {
  TempDir dir;
  auto fs = NewPosixFileSystem();
  std::vector<std::unique_ptr<File>> files(4);
  std::vector<File*> all;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(fs->Create(dir / ("F" + std::to_string(i)), &files[i]).ok());
    all.push_back(files[i].get());
  }
  for (int round = 0; round < 3; ++round) {  // the crew is started once and used again
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(files[i]->WriteAt(round * 512, "data", 4).ok());
    std::vector<IoStatus> flushed = fs->SyncAll(all);
    ASSERT_EQ(flushed.size(), 4u);
    for (const IoStatus& st : flushed) EXPECT_TRUE(st.ok());
  }
  EXPECT_TRUE(fs->SyncAll({}).empty());
}

// Sizes around the part size (8 MiB) and below the size from which parts are read side by side.
TEST(PosixLargeIo, ReadLargeReadsWhatReadAtReads) {
  TempDir dir;
  auto fs = NewPosixFileSystem();
  constexpr size_t kMiB = size_t{1} << 20;
  for (size_t size : {size_t{0}, 5 * kMiB, 16 * kMiB, 16 * kMiB + 1, 41 * kMiB + 3}) {
    std::unique_ptr<File> file;
    ASSERT_TRUE(fs->Create(dir / "BIG", &file).ok());
    std::vector<uint8_t> bytes = Pattern(size);
    ASSERT_TRUE(file->WriteAt(0, bytes.data(), bytes.size()).ok());
    // Asking for more than the file holds reads up to its end, as ReadAt does.
    std::vector<uint8_t> got(size + 100, 0xEE);
    size_t n = 12345;
    ASSERT_TRUE(fs->ReadLarge(*file, 0, got.data(), got.size(), &n).ok()) << size;
    ASSERT_EQ(n, size);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), got.begin())) << size;
    if (size > kMiB) {
      ASSERT_TRUE(fs->ReadLarge(*file, kMiB, got.data(), size - kMiB, &n).ok());
      ASSERT_EQ(n, size - kMiB);
      EXPECT_TRUE(std::equal(bytes.begin() + kMiB, bytes.end(), got.begin())) << size;
    }
    file.reset();
    ASSERT_TRUE(fs->Remove(dir / "BIG").ok());
  }
}

}  // namespace
}  // namespace rollbook::platform
