#include "platform/testing/power_cut_file_system.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace rollbook::platform {
namespace {

using Bytes = std::vector<uint8_t>;

void Write(File& f, uint64_t offset, const Bytes& bytes) {
  ASSERT_TRUE(f.WriteAt(offset, bytes.data(), bytes.size()).ok());
}

// The contents of `path` after a cut, for each of `seeds` reboots of a copy of the same history.
template <typename Setup>
std::set<Bytes> Outcomes(Setup setup, const std::string& path, int seeds = 200) {
  std::set<Bytes> out;
  for (int seed = 0; seed < seeds; ++seed) {
    PowerCutFileSystem fs;
    setup(fs);
    fs.Cut();
    fs.Reboot(seed);
    out.insert(fs.Exists(path) ? fs.Contents(path) : Bytes{'-'});
  }
  return out;
}

TEST(PowerCutFileSystem, FlushedBytesSurviveAndPendingOnesMayNot) {
  auto setup = [](PowerCutFileSystem& fs) {
    std::unique_ptr<File> f;
    ASSERT_TRUE(fs.Create("A", &f).ok());
    ASSERT_TRUE(fs.SyncDirectoryOf("A").ok());
    Write(*f, 0, {1, 2});
    ASSERT_TRUE(f->Sync().ok());
    Write(*f, 0, {7});
  };
  // Reads see the write at once; the disk holds it or not.
  EXPECT_EQ(Outcomes(setup, "A"), (std::set<Bytes>{{1, 2}, {7, 2}}));
}

TEST(PowerCutFileSystem, EachSectorOfAPendingWriteTearsOnItsOwn) {
  constexpr size_t kS = PowerCutFileSystem::kSector;
  auto setup = [](PowerCutFileSystem& fs) {
    std::unique_ptr<File> f;
    ASSERT_TRUE(fs.Create("A", &f).ok());
    Write(*f, 0, Bytes(2 * kS, 0));
    ASSERT_TRUE(f->Sync().ok());
    ASSERT_TRUE(fs.SyncDirectoryOf("A").ok());
    Write(*f, kS - 1, {9, 9});  // spans the two sectors
  };
  std::set<std::pair<int, int>> seen;
  for (const Bytes& b : Outcomes(setup, "A")) seen.insert({b[kS - 1], b[kS]});
  EXPECT_EQ(seen, (std::set<std::pair<int, int>>{{0, 0}, {0, 9}, {9, 0}, {9, 9}}));
}

TEST(PowerCutFileSystem, WritesInOneSectorMayLandAsAnySubset) {
  auto setup = [](PowerCutFileSystem& fs) {
    std::unique_ptr<File> f;
    ASSERT_TRUE(fs.Create("A", &f).ok());
    Write(*f, 0, {0, 0});
    ASSERT_TRUE(f->Sync().ok());
    ASSERT_TRUE(fs.SyncDirectoryOf("A").ok());
    Write(*f, 0, {1});
    Write(*f, 1, {2});
  };
  EXPECT_EQ(Outcomes(setup, "A"), (std::set<Bytes>{{0, 0}, {1, 0}, {0, 2}, {1, 2}}));
}

TEST(PowerCutFileSystem, GrowthIsLostOrReadsAsZeros) {
  auto setup = [](PowerCutFileSystem& fs) {
    std::unique_ptr<File> f;
    ASSERT_TRUE(fs.Create("A", &f).ok());
    Write(*f, 0, {5});
    ASSERT_TRUE(f->Sync().ok());
    ASSERT_TRUE(fs.SyncDirectoryOf("A").ok());
    Write(*f, 1, {6});
  };
  EXPECT_EQ(Outcomes(setup, "A"), (std::set<Bytes>{{5}, {5, 0}, {5, 6}}));
}

TEST(PowerCutFileSystem, EntriesNeedTheirDirectoryFlushed) {
  // Created and flushed, but the directory was not: the name may be gone.
  auto created = [](PowerCutFileSystem& fs) {
    std::unique_ptr<File> f;
    ASSERT_TRUE(fs.Create("A", &f).ok());
    Write(*f, 0, {1});
    ASSERT_TRUE(f->Sync().ok());
  };
  EXPECT_EQ(Outcomes(created, "A"), (std::set<Bytes>{{'-'}, {1}}));
  // A flush of the directory after it keeps it.
  auto kept = [&](PowerCutFileSystem& fs) {
    created(fs);
    ASSERT_TRUE(fs.SyncDirectoryOf("A").ok());
  };
  EXPECT_EQ(Outcomes(kept, "A"), (std::set<Bytes>{{1}}));
  // A removal, and a replacement by Create, come back undone unless the directory is flushed.
  auto removed = [&](PowerCutFileSystem& fs) {
    kept(fs);
    ASSERT_TRUE(fs.Remove("A").ok());
  };
  EXPECT_EQ(Outcomes(removed, "A"), (std::set<Bytes>{{'-'}, {1}}));
  auto replaced = [&](PowerCutFileSystem& fs) {
    kept(fs);
    std::unique_ptr<File> f;
    ASSERT_TRUE(fs.Create("A", &f).ok());
    Write(*f, 0, {2});
    ASSERT_TRUE(f->Sync().ok());
  };
  EXPECT_EQ(Outcomes(replaced, "A"), (std::set<Bytes>{{1}, {2}}));
}

// A durable replace: the name holds the old file or the whole new one, at every cut.
TEST(PowerCutFileSystem, ADurableReplaceLeavesTheOldFileOrTheWholeNewOne) {
  auto start = [](PowerCutFileSystem& fs) {
    std::unique_ptr<File> f;
    ASSERT_TRUE(fs.Create("A", &f).ok());
    Write(*f, 0, {1, 1});
    fs.SyncEverything();
  };
  // Renamed but the directory not flushed: the old entry may come back.
  auto renamed = [&](PowerCutFileSystem& fs) {
    start(fs);
    std::unique_ptr<File> f;
    ASSERT_TRUE(fs.Create("B", &f).ok());
    Write(*f, 0, {2});
    ASSERT_TRUE(f->Sync().ok());
    ASSERT_TRUE(fs.Rename("B", "A").ok());
  };
  EXPECT_EQ(Outcomes(renamed, "A"), (std::set<Bytes>{{1, 1}, {2}}));
  auto replaced = [&](PowerCutFileSystem& fs) {
    start(fs);
    ASSERT_TRUE(fs.ReplaceDurably("A", std::string(1500, '\2')).ok());
  };
  EXPECT_EQ(Outcomes(replaced, "A"), (std::set<Bytes>{Bytes(1500, 2)}));
  EXPECT_EQ(Outcomes(replaced, "A.tmp"), (std::set<Bytes>{{'-'}}));
  // Cut at each of its events: never a torn or an empty file.
  for (uint64_t cut = 1; cut < 12; ++cut) {
    auto cut_short = [&](PowerCutFileSystem& fs) {
      start(fs);
      fs.CutAtEvent(cut);
      (void)fs.ReplaceDurably("A", std::string(1500, '\2'));
    };
    for (const Bytes& seen : Outcomes(cut_short, "A", 50)) {
      EXPECT_TRUE(seen == Bytes({1, 1}) || seen == Bytes(1500, 2))
          << "cut at event " << cut << ": " << seen.size() << " bytes";
    }
  }
}

TEST(PowerCutFileSystem, WritesToTwoFilesAreOrderedOnlyByAFlushBetween) {
  // Unordered: B's write can be on the disk without A's.
  auto unordered = [](PowerCutFileSystem& fs) {
    std::unique_ptr<File> a, b;
    ASSERT_TRUE(fs.Create("A", &a).ok());
    ASSERT_TRUE(fs.Create("B", &b).ok());
    Write(*a, 0, {0});
    Write(*b, 0, {0});
    ASSERT_TRUE(a->Sync().ok());
    ASSERT_TRUE(b->Sync().ok());
    ASSERT_TRUE(fs.SyncDirectoryOf("A").ok());
    Write(*a, 0, {1});
    Write(*b, 0, {1});
  };
  std::set<std::pair<int, int>> seen;
  for (int seed = 0; seed < 100; ++seed) {
    PowerCutFileSystem fs;
    unordered(fs);
    fs.Cut();
    fs.Reboot(seed);
    seen.insert({fs.Contents("A")[0], fs.Contents("B")[0]});
  }
  EXPECT_TRUE(seen.count({0, 1}));
  // A flush of A before B's write: B's write on the disk implies A's.
  for (int seed = 0; seed < 100; ++seed) {
    PowerCutFileSystem fs;
    std::unique_ptr<File> a, b;
    ASSERT_TRUE(fs.Create("A", &a).ok());
    ASSERT_TRUE(fs.Create("B", &b).ok());
    ASSERT_TRUE(fs.SyncDirectoryOf("A").ok());
    Write(*a, 0, {1});
    ASSERT_TRUE(a->Sync().ok());
    Write(*b, 0, {1});
    fs.Cut();
    fs.Reboot(seed);
    EXPECT_EQ(fs.Contents("A"), Bytes{1});
  }
}

TEST(PowerCutFileSystem, ACutArmedAtAnEventStopsEverythingFromThere) {
  PowerCutFileSystem fs;
  std::unique_ptr<File> f;
  ASSERT_TRUE(fs.Create("A", &f).ok());       // event 1
  ASSERT_TRUE(fs.SyncDirectoryOf("A").ok());  // event 2
  EXPECT_EQ(fs.events(), 2u);
  fs.CutAtEvent(2);
  Write(*f, 0, {1});             // event 3
  EXPECT_FALSE(f->Sync().ok());  // event 4: the cut, not done
  EXPECT_FALSE(fs.powered());
  EXPECT_FALSE(f->WriteAt(0, "x", 1).ok());
  size_t got = 0;
  char c;
  EXPECT_FALSE(f->ReadAt(0, &c, 1, &got).ok());
  std::unique_ptr<File> g;
  EXPECT_FALSE(fs.Open("A", OpenMode::kReadOnly, &g).ok());
  fs.Reboot(1);
  // The old handle stays dead; the lock it held is gone.
  EXPECT_FALSE(f->WriteAt(0, "x", 1).ok());
  ASSERT_TRUE(fs.Open("A", OpenMode::kReadWriteDenyWrite, &g).ok());
  EXPECT_EQ(fs.Contents("A").size() <= 1, true);
}

}  // namespace
}  // namespace rollbook::platform
