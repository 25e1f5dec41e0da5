// The POSIX file system's flushes side by side (SyncAll) and large reads in parts (ReadLarge,
// ReadParts): the same outcome as Sync and ReadAt one file, one read at a time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Parts read side by side are each handed over whole with the file's bytes, once; a part that
// reaches past the end is left out. Again and again: the readers keep their rooms between reads,
// and a part larger than what they keep is read too.
TEST(PosixLargeIo, ReadPartsHandsOverEveryWholePartOnce) {
  TempDir dir;
  auto fs = NewPosixFileSystem();
  const std::vector<uint8_t> bytes = Pattern(3 << 20);
  {
    std::unique_ptr<File> file;
    ASSERT_TRUE(fs->Create(dir / "F", &file).ok());
    ASSERT_TRUE(file->WriteAt(0, bytes.data(), bytes.size()).ok());
  }
  std::vector<FilePart> parts;
  for (uint64_t at = 0; at + 70000 <= bytes.size(); at += 90001) parts.push_back({at, 70000});
  parts.push_back({bytes.size() - 10, 11});  // one byte past the end
  parts.push_back({0, 1});
  for (OpenMode mode : {OpenMode::kReadOnly, OpenMode::kReadWriteDenyWrite}) {
    std::unique_ptr<File> file;
    ASSERT_TRUE(fs->Open(dir / "F", mode, &file).ok());
    const std::vector<std::vector<FilePart>> rounds = {
        parts, {parts[3]}, parts, {{0, bytes.size()}}, {{5, 3}, {bytes.size() - 4, 4}}, parts};
    for (size_t round = 0; round < rounds.size(); ++round) {
      const std::vector<FilePart>& asked = rounds[round];
      std::vector<int> handed(asked.size(), 0);
      std::vector<int> same(asked.size(), 0);
      IoStatus status = fs->ReadParts(*file, asked, [&](size_t i, const uint8_t* in) {
        ++handed[i];
        same[i] = std::memcmp(in, bytes.data() + asked[i].offset, asked[i].n) == 0;
      });
      EXPECT_TRUE(status.ok());
      for (size_t i = 0; i < asked.size(); ++i) {
        const bool whole = asked[i].offset + asked[i].n <= bytes.size();
        EXPECT_EQ(handed[i], whole ? 1 : 0) << "part " << i << " round " << round;
        EXPECT_TRUE(same[i] || !whole) << "part " << i << " round " << round;
      }
    }
  }
}

// One call reads the parts of several files (kept files and scratch files), each part from its
// own file, or from the file the call names when it names none.
TEST(PosixLargeIo, ReadPartsReadsEachPartFromItsOwnFile) {
  TempDir dir;
  auto fs = NewPosixFileSystem();
  std::vector<std::unique_ptr<File>> files(4);
  std::vector<std::vector<uint8_t>> bytes;
  for (size_t k = 0; k < files.size(); ++k) {
    bytes.push_back(Pattern((k + 1) * 100000));
    std::reverse(bytes[k].begin(), bytes[k].end() - static_cast<ptrdiff_t>(k));  // each its own
    IoStatus made = k < 2 ? fs->Create(dir / ("F" + std::to_string(k)), &files[k])
                          : fs->CreateScratch(dir / "S", &files[k]);
    ASSERT_TRUE(made.ok()) << k;
    ASSERT_TRUE(files[k]->WriteAt(0, bytes[k].data(), bytes[k].size()).ok());
  }
  std::vector<FilePart> parts;
  std::vector<size_t> from;
  for (size_t i = 0; i < 40; ++i) {
    const size_t k = (i * 7) % files.size();
    parts.push_back(
        {(i * 4099) % 90000, 5000 + i, k == 0 && i % 2 == 0 ? nullptr : files[k].get()});
    from.push_back(k);
  }
  parts.push_back({bytes[1].size() - 3, 4, files[1].get()});  // past the end of its file
  from.push_back(1);
  std::vector<int> handed(parts.size(), 0);
  std::vector<int> same(parts.size(), 0);
  IoStatus status = fs->ReadParts(*files[0], parts, [&](size_t i, const uint8_t* in) {
    ++handed[i];
    same[i] = std::memcmp(in, bytes[from[i]].data() + parts[i].offset, parts[i].n) == 0;
  });
  EXPECT_TRUE(status.ok());
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool whole = parts[i].offset + parts[i].n <= bytes[from[i]].size();
    EXPECT_EQ(handed[i], whole ? 1 : 0) << "part " << i;
    EXPECT_TRUE(same[i] || !whole) << "part " << i << " of file " << from[i];
  }
}

}  // namespace
}  // namespace rollbook::platform
