/*
 * Checks the conversion between dates and day numbers in both directions: with known pairs, with
 * values that must be refused, and with a walk over the whole range. Valid days run from 4, which
 * is 1801-01-01, to 109211, which is 2099-12-31.
 */
#include "platform/day_number.h"

#include <gtest/gtest.h>

namespace rollbook::platform {
namespace {

struct DayCase {
  int y, m, d;
  int32_t day;
};
// The numbers can be followed by hand: 1801-03-01 is 4 + 31 + 28 = 63.
constexpr DayCase kDays[] = {
    {1801, 1, 1, 4},
    {1801, 1, 2, 5},
    {1801, 3, 1, 63},
    {1804, 2, 29, 1158},
    {1804, 3, 1, 1159},
    {1900, 2, 28, 36221},
    {1900, 3, 1, /* 1900 is not a leap year */ 36222},
    {1900, 12, 31, 36527},
    {1901, 1, 1, 36528},
    {1959, 10, 31, 58015},
    {2000, 2, 29, 72746},
    {2000, 3, 1, 72747},
    {2026, 3, 5, 82247},
    {2099, 12, 31, 109211},
};

TEST(DayNumber, KnownDates) {
  for (const auto& c : kDays) {
    EXPECT_EQ(DayNumber(c.y, c.m, c.d), c.day) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(DateOfDay(c.day), (Date{c.y, c.m, c.d})) << c.day;
  }
}

TEST(DayNumber, RefusesDatesOutsideTheRangeOrCalendar) {
  EXPECT_EQ(DayNumber(1800, 12, 31), std::nullopt);
  EXPECT_EQ(DayNumber(2100, 1, 1), std::nullopt);
  EXPECT_EQ(DayNumber(1900, 2, 29), std::nullopt);
  EXPECT_EQ(DayNumber(2001, 4, 31), std::nullopt);
  EXPECT_EQ(DayNumber(2001, 13, 1), std::nullopt);
  EXPECT_EQ(DateOfDay(0), std::nullopt);
  EXPECT_EQ(DateOfDay(3), std::nullopt);
  EXPECT_EQ(DateOfDay(109212), std::nullopt);
}

TEST(DayNumber, EveryValidDayRoundTrips) {
  // Counted up by one per day, independently of the conversion, so a gap or a repeated number
  // fails at the date where it occurs.
  int32_t expected = 4;
  for (int y = 1801; y <= 2099; ++y)
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= DaysInMonth(y, m); ++d) {
        ASSERT_EQ(DayNumber(y, m, d), expected) << y << "-" << m << "-" << d;
        ASSERT_EQ(DateOfDay(expected), (Date{y, m, d}));
        ++expected;
      }
  EXPECT_EQ(expected - 1, kLastValidDay);
}

TEST(TimeValue, MidnightIsOne) {
  // Hundredths of a second plus one: 23:59:59.99 is 86399 * 100 + 99 + 1 = 8640000.
  EXPECT_EQ(TimeValue(0, 0, 0, 0), 1);
  EXPECT_EQ(TimeValue(23, 59, 59, 99), 8640000);
}

}  // namespace
}  // namespace rollbook::platform
