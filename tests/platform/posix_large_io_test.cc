// The POSIX file system's flushes side by side (SyncAll), large reads in parts (ReadLarge,
// ReadParts) and lists of writes side by side (WriteLists): the same outcome as Sync, ReadAt and
// WriteAt one file, one call at a time.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/critical_error.h"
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

// What the lists' writes leave when made one after another with WriteAt (the later of two
// overlapping writes wins).
std::vector<uint8_t> InTurn(const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& writes) {
  std::vector<uint8_t> out;
  for (const auto& [at, bytes] : writes) {
    if (out.size() < at + bytes.size()) out.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<ptrdiff_t>(at));
  }
  return out;
}

std::vector<uint8_t> Contents(FileSystem& fs, const std::string& path) {
  std::unique_ptr<File> file;
  uint64_t size = 0;
  size_t got = 0;
  if (!fs.Open(path, OpenMode::kReadOnly, &file).ok() || !file->Size(&size).ok()) return {};
  std::vector<uint8_t> out(static_cast<size_t>(size));
  if (!file->ReadAt(0, out.data(), out.size(), &got).ok()) return {};
  out.resize(got);
  return out;
}

// Lists of many writes to several files, written side by side: each file ends as its writes made
// in turn leave it, overlapping ones and ones past the end included; again with the crew started.
TEST(PosixLargeIo, WriteListsLeavesWhatWritesInTurnLeave) {
  TempDir dir;
  auto fs = NewPosixFileSystem();
  constexpr int kFiles = 4;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::unique_ptr<File>> files(kFiles);
    std::vector<std::vector<std::pair<uint64_t, std::vector<uint8_t>>>> writes(kFiles);
    std::vector<std::vector<FileWrite>> lists(kFiles);
    for (int k = 0; k < kFiles; ++k) {
      ASSERT_TRUE(fs->Create(dir / ("F" + std::to_string(k)), &files[k]).ok());
      for (size_t i = 0; i < 300; ++i) {
        std::vector<uint8_t> bytes = Pattern(1 + (i * 37 + k * 11 + round) % 3000);
        bytes[0] = static_cast<uint8_t>(i);
        writes[k].emplace_back((i * 7919 + k * 101) % 20000, std::move(bytes));
      }
      for (const auto& [at, bytes] : writes[k]) {
        lists[k].push_back({files[k].get(), at, bytes.data(), bytes.size()});
      }
    }
    lists.emplace_back();  // an empty list answers success
    const std::vector<IoStatus> written = fs->WriteLists(lists);
    ASSERT_EQ(written.size(), lists.size());
    for (const IoStatus& st : written) EXPECT_TRUE(st.ok());
    for (int k = 0; k < kFiles; ++k) {
      EXPECT_EQ(Contents(*fs, dir / ("F" + std::to_string(k))), InTurn(writes[k]))
          << "file " << k << ", round " << round;
    }
  }
}

// A write refused (past the file size limit) is put to the critical-error handler on the calling
// thread, once: Fail ends that list there and leaves the other lists whole; Retry, once the limit
// is raised, writes it and the rest of its list.
TEST(PosixLargeIo, WriteListsPutsAFailedWriteToTheHandlerOnTheCallingThread) {
  struct Handler final : CriticalErrorHandler {
    CriticalAction Handle(const CriticalError& e) override {
      ++asked;
      on_caller = std::this_thread::get_id() == caller;
      disk_full = e.writing && e.type == CriticalType::kDiskFull;
      if (answer == CriticalAction::kRetry) lift();
      return answer;
    }
    CriticalAction answer = CriticalAction::kFail;
    std::thread::id caller = std::this_thread::get_id();
    std::function<void()> lift;
    int asked = 0;
    bool on_caller = false;
    bool disk_full = false;
  };
  constexpr uint64_t kLimit = 64 << 10;
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  ASSERT_TRUE(was.rlim_max == RLIM_INFINITY || was.rlim_max > kLimit * 2);
  auto set_limit = [&](rlim_t soft) {
    rlimit rl{soft, was.rlim_max};
    return ::setrlimit(RLIMIT_FSIZE, &rl) == 0;
  };
  for (CriticalAction answer : {CriticalAction::kFail, CriticalAction::kRetry}) {
    SCOPED_TRACE(answer == CriticalAction::kFail ? "Fail" : "Retry");
    TempDir dir;
    auto fs = NewPosixFileSystem();
    Handler handler;
    handler.answer = answer;
    handler.lift = [&] { set_limit(was.rlim_cur); };
    fs->set_critical_handler(&handler);
    std::vector<std::unique_ptr<File>> files(3);
    for (int k = 0; k < 3; ++k) {
      ASSERT_TRUE(fs->Create(dir / ("F" + std::to_string(k)), &files[k]).ok());
    }
    const std::vector<uint8_t> a = Pattern(4096), b = Pattern(300);
    const std::vector<uint8_t> c(100, 0x5A);
    // File 0: a write, one that reaches past the limit, one after it over the first.
    const std::vector<std::pair<uint64_t, std::vector<uint8_t>>> first = {
        {0, a}, {kLimit - 100, b}, {0, c}};
    const std::vector<std::pair<uint64_t, std::vector<uint8_t>>> other = {{0, a}, {50, b}, {10, c}};
    std::vector<std::vector<FileWrite>> lists(3);
    for (const auto& [at, bytes] : first)
      lists[0].push_back({files[0].get(), at, bytes.data(), bytes.size()});
    for (int k = 1; k < 3; ++k) {
      for (const auto& [at, bytes] : other)
        lists[k].push_back({files[k].get(), at, bytes.data(), bytes.size()});
    }
    ASSERT_TRUE(set_limit(kLimit));
    const std::vector<IoStatus> written = fs->WriteLists(lists);
    ASSERT_TRUE(set_limit(was.rlim_cur));
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(handler.asked, 1);
    EXPECT_TRUE(handler.on_caller);
    EXPECT_TRUE(handler.disk_full);
    EXPECT_EQ(written[0].ok(), answer == CriticalAction::kRetry);
    for (int k = 1; k < 3; ++k) {
      EXPECT_TRUE(written[k].ok()) << k;
      EXPECT_EQ(Contents(*fs, dir / ("F" + std::to_string(k))), InTurn(other)) << k;
    }
    const std::vector<uint8_t> got = Contents(*fs, dir / "F0");
    if (answer == CriticalAction::kRetry) {
      EXPECT_EQ(got, InTurn(first));
    } else {
      // The write before the refused one is there; the one after it is not.
      ASSERT_GE(got.size(), a.size());
      EXPECT_TRUE(std::equal(a.begin(), a.end(), got.begin()));
    }
  }
}

}  // namespace
}  // namespace rollbook::platform
