// The coming birthdays of a file set read in bounded memory (ComingBirthdayList)
// against ComingBirthdays over every record read whole, on sets with many ties.
#include "tools/contacts/birthdays.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/day_number.h"
#include "platform/testing/fault_file_system.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "store/addres_file.h"
#include "store/testing/throwing_fatal_handler.h"
#include "tools/session/coming_birthdays.h"
#include "tools/session/file_set.h"

namespace rollbook::tools {
namespace {

using Listed = std::tuple<int32_t, int, int, int, int, int>;  // number, away, age, next y/m/d

Listed Of(const ComingBirthday& b) {
  return {b.record->number, b.days_away, b.age, b.next.year, b.next.month, b.next.day};
}

class BirthdaysTest : public ::testing::Test {
 protected:
  platform::MemoryFileSystem fs;
  platform::FixedClock clock{platform::DateTime{2026, 2, 27, 9, 0, 0, 0}};
  store::ThrowingFatalHandler fatal;
  const platform::Date today{2026, 2, 27};

  // Records drawn from few names, phones and dates so that the same day, the same names and the
  // same key come again and again: names that differ only in case (the same key, not the same
  // names), records with no name and no phone (no key entry), 29 February, dates to come (not
  // born yet), deleted records and reused slots.
  void MakeSet(int count, uint32_t seed) {
    store::AddresFile f(fs, clock, fatal);
    f.Create();
    ASSERT_EQ(f.error(), 0);
    std::mt19937 rng(seed);
    const char* lnames[] = {"Smith", "smith", "SMITH", "Brown", "", "Zed"};
    const char* fnames[] = {"Ann", "ann", "Bo", ""};
    const char* phones[] = {"", "(416)555-0100", "(416)555-0101"};
    const int dates[][3] = {{1980, 2, 27}, {1990, 2, 28}, {1988, 2, 29}, {2000, 3, 1},
                            {1970, 3, 28}, {2026, 6, 1},  {2030, 3, 1},  {1959, 2, 26}};
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    for (int i = 0; i < count; ++i) {
      f.ADD.Blank();
      store::Assign(f.ADD.LNAME, lnames[pick(6)]);
      store::Assign(f.ADD.FNAME, fnames[pick(4)]);
      store::Assign(f.ADD.PHONE, phones[pick(3)]);
      if (pick(5) != 0) {
        const int* d = dates[pick(8)];
        f.ADD.BIRTHDATE = *platform::DayNumber(d[0], d[1], d[2]);
      }
      f.Add();
      ASSERT_EQ(f.error(), 0);
      if (i > 10 && pick(7) == 0) {  // delete one, and sometimes fill its slot again
        f.Get(static_cast<int32_t>(1 + rng() % static_cast<uint32_t>(i)));
        if (f.error() == 0) f.Delete();
      }
    }
    f.Close();
  }

  std::vector<Listed> Expected(int days) {
    store::AddresFile f(fs, clock, fatal);
    f.OpenReadOnly();
    EXPECT_EQ(f.error(), 0);
    const std::vector<BookRecord> records = ReadAllRecords(f);
    std::vector<Listed> out;
    for (const ComingBirthday& b : ComingBirthdays(records, today, days)) out.push_back(Of(b));
    return out;
  }

  // The list as ComingBirthdayList gives it, read twice (the lines, then the calendar) and
  // required the same both times; `room` in bytes, `runs` (when given) the runs written out.
  std::vector<Listed> Collected(int days, BirthdayWay way, size_t room = kBirthdayRoom,
                                size_t* runs = nullptr) {
    store::AddresFile f(fs, clock, fatal);
    f.OpenReadOnly();
    EXPECT_EQ(f.error(), 0);
    ComingBirthdayList list(fs, "ADDRES.BDY", today, days, room);
    EXPECT_TRUE(list.Collect(f, way).ok());
    if (runs != nullptr) *runs = list.runs();
    std::vector<Listed> out, again;
    EXPECT_TRUE(list.ForEach([&](const ComingBirthday& b) { out.push_back(Of(b)); }).ok());
    EXPECT_TRUE(list.ForEach([&](const ComingBirthday& b) { again.push_back(Of(b)); }).ok());
    EXPECT_EQ(again, out);
    return out;
  }
};

TEST_F(BirthdaysTest, EveryWayListsTheSameInTheSameOrder) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    fs = platform::MemoryFileSystem();
    MakeSet(1500, seed);
    for (int days : {1, 2, 30, 366, 36600}) {
      const std::vector<Listed> expected = Expected(days);
      if (days >= 30) {
        EXPECT_GT(expected.size(), 100u) << "seed " << seed;
      }
      EXPECT_EQ(Collected(days, BirthdayWay::kScan), expected) << "seed " << seed << " " << days;
      EXPECT_EQ(Collected(days, BirthdayWay::kWalk), expected) << "seed " << seed << " " << days;
    }
  }
}

// A room of a few entries: the birthdays go out in many sorted runs and come back merged, ties
// (the same day, the same names, the same key) falling across the runs' ends; a room of one
// entry makes a run of each.
TEST_F(BirthdaysTest, RunsMergedListTheSameAsInMemory) {
  MakeSet(1200, 4);
  for (int days : {30, 366}) {
    const std::vector<Listed> expected = Expected(days);
    for (size_t room : {1u, 2u, 7u, 64u}) {  // entries
      for (BirthdayWay way : {BirthdayWay::kScan, BirthdayWay::kWalk}) {
        size_t runs = 0;
        EXPECT_EQ(Collected(days, way, room * sizeof(BirthdayList::Entry), &runs), expected)
            << days << " " << room;
        EXPECT_GT(runs, 1u) << days << " " << room;
      }
    }
  }
}

// A scratch file that cannot be written (a full disk) or read back fails the list, never gives
// part of it as the whole.
TEST_F(BirthdaysTest, AScratchThatFailsIsReported) {
  MakeSet(600, 9);
  platform::FaultFileSystem faulty(fs);
  const size_t room = 16 * sizeof(BirthdayList::Entry);
  for (unsigned op : {platform::FaultFileSystem::kWrite, platform::FaultFileSystem::kRead}) {
    for (int nth : {1, 3}) {
      store::AddresFile f(faulty, clock, fatal);
      f.OpenReadOnly();
      ASSERT_EQ(f.error(), 0);
      faulty.InjectFault({.ops = op, .nth = nth, .sys_errno = ENOSPC, .path_contains = ".BDY"});
      ComingBirthdayList list(faulty, "ADDRES.BDY", today, 366, room);
      Status status = list.Collect(f);
      if (status.ok()) status = list.ForEach([](const ComingBirthday&) {});
      ASSERT_FALSE(status.ok()) << op << " " << nth;
      EXPECT_NE(status.failure().what.find("scratch file"), std::string::npos);
      EXPECT_EQ(status.failure().sys_errno, ENOSPC);
      faulty.ClearFault();
    }
  }
}

// A last-name key that does not hold one entry for each record with a key (its count of entries
// one short here) cannot tell the scan the order of the listing: the list is then read by a walk.
TEST_F(BirthdaysTest, AKeyThatDisagreesIsWalked) {
  MakeSet(800, 11);
  store::AddresFile probe(fs, clock, fatal);
  std::vector<uint8_t>& k01 = fs.Bytes(probe.key_path(store::Key::BY_LNAME));
  ASSERT_GE(k01.size(), 8u);
  k01[4] = static_cast<uint8_t>(k01[4] - 1);  // node 0, offset 4: the entries
  for (int days : {30, 366}) {
    const std::vector<Listed> expected = Expected(days);
    EXPECT_EQ(Collected(days, BirthdayWay::kScan), expected) << days;
  }
}

TEST_F(BirthdaysTest, TheListKeepsWhatTheRecordsSay) {
  MakeSet(200, 7);
  store::AddresFile f(fs, clock, fatal);
  f.OpenReadOnly();
  ComingBirthdayList list(fs, "ADDRES.BDY", today, 366, 10 * sizeof(BirthdayList::Entry));
  ASSERT_TRUE(list.Collect(f).ok());
  size_t seen = 0;
  ASSERT_TRUE(list.ForEach([&](const ComingBirthday& b) {
                    ++seen;
                    f.Get(b.record->number);
                    ASSERT_EQ(f.error(), 0);
                    EXPECT_EQ(store::View(b.record->record.LNAME), store::View(f.ADD.LNAME));
                    EXPECT_EQ(store::View(b.record->record.FNAME), store::View(f.ADD.FNAME));
                    EXPECT_EQ(b.record->record.BIRTHDATE, f.ADD.BIRTHDATE);
                  })
                  .ok());
  ASSERT_GT(seen, 0u);
}

TEST_F(BirthdaysTest, TheCalendarInPiecesIsTheWholeCalendar) {
  MakeSet(300, 5);
  store::AddresFile f(fs, clock, fatal);
  f.OpenReadOnly();
  const std::vector<BookRecord> records = ReadAllRecords(f);
  const std::vector<ComingBirthday> coming = ComingBirthdays(records, today, 30);
  ComingBirthdayList list(fs, "ADDRES.BDY", today, 30);
  ASSERT_TRUE(list.Collect(f).ok());
  const RecordUids uids(f.data_path());
  std::string pieces = BirthdayCalendarBegin();
  ASSERT_TRUE(
      list.ForEach([&](const ComingBirthday& b) { pieces += BirthdayEvent(b, uids, today); }).ok());
  pieces += BirthdayCalendarEnd();
  EXPECT_EQ(pieces, WriteBirthdayCalendar(coming, f.data_path(), today));
}

}  // namespace
}  // namespace rollbook::tools
