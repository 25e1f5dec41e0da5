// A batch of changes (AddresFile::BeginBatch .. EndBatch) is one change: one record of the log,
// one flush, and a power cut at any event keeps the whole batch or none of it. A batch too large
// for one record is ended by the store before it could pass kMaxChangeBytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/testing/memory_file_system.h"
#include "platform/testing/power_cut_file_system.h"
#include "store/addres_file.h"
#include "store/change_log.h"
#include "store/fatal.h"
#include "store/record.h"
#include "tests/store/addres_test_util.h"
#include "tests/store/cut_test_util.h"

namespace rollbook::store {
namespace {

using platform::PowerCutFileSystem;

void Fill(AddresFile& f, const std::string& lname, char memo) {
  f.ADD.Blank();
  Assign(f.ADD.LNAME, lname);
  Assign(f.ADD.FNAME, "F" + lname);
  f.COMMENTS.fill(memo);
}

void MakeStart(PowerCutFileSystem& fs) {
  testing::MakeDurableSet(fs, [](AddresFile& f) {
    for (int i = 0; i < 6; ++i) {
      Fill(f, "OLD" + std::to_string(i), 'o');
      f.Add();
    }
  });
}

constexpr int kBatch = 40;

// Adds kBatch records, changes one old record and deletes another, all in one batch.
void Batch(AddresFile& f) {
  f.BeginBatch();
  for (int i = 0; i < kBatch; ++i) {
    Fill(f, "NEW" + std::to_string(i), static_cast<char>('a' + i % 26));
    f.Add();
  }
  f.Get(2);
  Assign(f.ADD.LNAME, "CHANGED");
  f.Put();
  f.Get(3);
  f.Delete();
  EXPECT_EQ(f.batch_changes(), static_cast<size_t>(kBatch + 2));
  f.EndBatch();
}

TEST(Batch, APowerCutKeepsTheWholeBatchOrNone) {
  int before = 0, after = 0;
  testing::CutAtEveryEvent(
      MakeStart,
      [](PowerCutFileSystem& fs, platform::Clock& clock, FatalHandler& fatal) {
        uint64_t flushes = fs.flushes();
        auto f = std::make_unique<AddresFile>(fs, clock, fatal);
        try {
          f->Open();
          Batch(*f);
          if (fs.powered()) {
            // The last session's close reset the log for the files as they are: the batch's one
            // flush is the session's only one.
            EXPECT_EQ(fs.flushes() - flushes, 1u);
          }
          f->Close();
        } catch (const FatalError&) {
        }
      },
      [&](PowerCutFileSystem& fs, platform::Clock& clock, FatalHandler& fatal,
          const std::string& where) {
        AddresFile g(fs, clock, fatal);
        g.Open();
        ASSERT_EQ(g.error(), 0) << where;
        EXPECT_TRUE(g.Check().empty()) << where;
        uint32_t live = g.live_count();
        g.Get(2);
        bool changed = TrimRight(View(g.ADD.LNAME)) == "CHANGED";
        if (live == 6) {
          EXPECT_FALSE(changed) << where;
          ++before;
        } else {
          EXPECT_EQ(live, 6u + kBatch - 1) << where;
          EXPECT_TRUE(changed) << where;
          g.Get(6 + kBatch);
          EXPECT_EQ(TrimRight(View(g.ADD.LNAME)), "NEW" + std::to_string(kBatch - 1)) << where;
          ++after;
        }
      });
  EXPECT_GT(before, 0);
  EXPECT_GT(after, 0);
}

// Records with full memos, many more than one record of the log can hold (the bound set low, as
// a thousand records would fill kMaxChangeBytes): the store commits the batch as it fills and
// goes on; every record is there.
TEST(Batch, ALargeBatchIsEndedBeforeItPassesTheBound) {
  platform::MemoryFileSystem fs;
  testing::SetOn set(fs);
  AddresFile& f = set.file;
  f.Create();
  ASSERT_EQ(f.error(), 0);
  f.set_batch_limit(kMaxRecordChangeBytes + (64 << 10));
  f.BeginBatch();
  size_t most = 0;
  int ended = 0;
  const int n = 2000;
  for (int i = 0; i < n; ++i) {
    Fill(f, "R" + std::to_string(i), static_cast<char>('a' + i % 26));
    size_t held = f.batch_changes();
    f.Add();
    ASSERT_EQ(f.error(), 0);
    if (f.batch_changes() <= held) ++ended;
    most = std::max(most, f.batch_changes());
  }
  f.EndBatch();
  EXPECT_GE(ended, 2);
  EXPECT_GT(most, 50u);
  EXPECT_EQ(f.live_count(), static_cast<uint32_t>(n));
  EXPECT_TRUE(f.Check().empty());
  f.Close();
  AddresFile g(fs, set.clock, set.fatal);
  g.Open();
  EXPECT_EQ(g.live_count(), static_cast<uint32_t>(n));
}

// What the bound is for: a thousand records with full memos make one batch.
TEST(Batch, AThousandRecordsWithMemosAreOneChange) {
  platform::MemoryFileSystem fs;
  testing::SetOn set(fs);
  AddresFile& f = set.file;
  f.Create();
  f.BeginBatch();
  for (int i = 0; i < 1000; ++i) {
    Fill(f, "R" + std::to_string(i * 7919 % 1000), static_cast<char>('a' + i % 26));
    f.Add();
  }
  EXPECT_EQ(f.batch_changes(), 1000u);
  f.EndBatch();
  EXPECT_EQ(f.batch_changes(), 0u);
  EXPECT_TRUE(f.Check().empty());
}

}  // namespace
}  // namespace rollbook::store
