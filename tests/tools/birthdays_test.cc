// The coming birthdays of a file set read in bounded memory (BirthdayList, CollectBirthdays)
// against ComingBirthdays over every record read whole, on sets with many ties.
#include "tools/contacts/birthdays.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/day_number.h"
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

  std::vector<Listed> Collected(int days, BirthdayWay way) {
    store::AddresFile f(fs, clock, fatal);
    f.OpenReadOnly();
    EXPECT_EQ(f.error(), 0);
    BirthdayList list(today, days);
    CollectBirthdays(f, &list, way);
    std::vector<Listed> out;
    BookRecord r;
    for (size_t i = 0; i < list.size(); ++i) out.push_back(Of(list.At(i, &r)));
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
  BirthdayList list(today, 366);
  CollectBirthdays(f, &list);
  ASSERT_GT(list.size(), 0u);
  BookRecord r;
  for (size_t i = 0; i < list.size(); ++i) {
    const ComingBirthday b = list.At(i, &r);
    f.Get(b.record->number);
    ASSERT_EQ(f.error(), 0);
    EXPECT_EQ(store::View(r.record.LNAME), store::View(f.ADD.LNAME));
    EXPECT_EQ(store::View(r.record.FNAME), store::View(f.ADD.FNAME));
    EXPECT_EQ(r.record.BIRTHDATE, f.ADD.BIRTHDATE);
  }
}

TEST_F(BirthdaysTest, TheCalendarInPiecesIsTheWholeCalendar) {
  MakeSet(300, 5);
  store::AddresFile f(fs, clock, fatal);
  f.OpenReadOnly();
  const std::vector<BookRecord> records = ReadAllRecords(f);
  const std::vector<ComingBirthday> coming = ComingBirthdays(records, today, 30);
  BirthdayList list(today, 30);
  CollectBirthdays(f, &list);
  const RecordUids uids(f.data_path());
  std::string pieces = BirthdayCalendarBegin();
  BookRecord r;
  for (size_t i = 0; i < list.size(); ++i) pieces += BirthdayEvent(list.At(i, &r), uids, today);
  pieces += BirthdayCalendarEnd();
  EXPECT_EQ(pieces, WriteBirthdayCalendar(coming, f.data_path(), today));
}

}  // namespace
}  // namespace rollbook::tools
