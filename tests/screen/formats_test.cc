#include "screen/formats.h"

#include <gtest/gtest.h>

#include "platform/day_number.h"

namespace rollbook::screen {
namespace {

using platform::DayNumber;
using platform::TimeValue;

TEST(Formats, Dates) {
  EXPECT_EQ(FormatDate(*DayNumber(1959, 10, 31)), "10/31/59");
  EXPECT_EQ(FormatDate(*DayNumber(2026, 3, 5)), "03/05/26");
  EXPECT_EQ(FormatDate(0), "        ");
  EXPECT_EQ(FormatLongDate(*DayNumber(1995, 10, 31)), "October 31, 1995     ");
  EXPECT_EQ(FormatLongDate(*DayNumber(2026, 9, 30)), "September 30, 2026   ");
  EXPECT_EQ(FormatLongDate(0), std::string(15, ' ') + "," + std::string(5, ' '));
}

struct TimeCase {
  int h, m;
  const char* shown;
};
constexpr TimeCase kTimes[] = {
    {0, 0, "12:00AM"},  {0, 59, "12:59AM"}, {9, 7, " 9:07AM"},
    {12, 0, "12:00PM"}, {15, 5, " 3:05PM"}, {23, 59, "11:59PM"},
};

TEST(Formats, TimesBothWays) {
  for (const auto& c : kTimes) {
    int32_t value = TimeValue(c.h, c.m, 0, 0);
    EXPECT_EQ(FormatTime(value), c.shown);
    EXPECT_EQ(ParseTime(c.shown), value) << c.shown;
  }
  EXPECT_EQ(ParseTime("       "), 0);
  for (const char* bad : {"13:00PM", " 3:5PM", " 3:60AM", " 3:05XM", "0:30AM"})
    EXPECT_EQ(ParseTime(bad), std::nullopt) << bad;
}

TEST(Formats, PatternFitsOrLaysDigitsIn) {
  EXPECT_EQ(FormatPhone("(416)555-1212"), "(416)555-1212");
  EXPECT_EQ(FormatPhone("4165551212"), "(416)555-1212");
  EXPECT_EQ(FormatPhone("416-555-12"), "(416)555-12  ");
  EXPECT_EQ(FormatPhone(""), std::string(13, ' '));
  EXPECT_EQ(FormatPattern("##/##/##", "103159"), "10/31/59");
}

TEST(Formats, ParseDates) {
  EXPECT_EQ(ParseDate("10/31/59"), DayNumber(1959, 10, 31));
  EXPECT_EQ(ParseDate("02/29/00"), std::nullopt);  // 1900
  EXPECT_EQ(ParseDate("        "), 0);
  EXPECT_EQ(ParseDate("  /  /  "), 0);
  EXPECT_EQ(ParseDate("1x/01/01"), std::nullopt);
  EXPECT_EQ(ParseLongDate("October 31, 1995     "), DayNumber(1995, 10, 31));
  EXPECT_EQ(ParseLongDate("oct 31, 1995"), DayNumber(1995, 10, 31));
  EXPECT_EQ(ParseLongDate(FormatLongDate(0)), 0);
  for (const char* bad :
       {"Octo 31, 1995", "October 31 1995", "February 29, 1900", "October 31, 95", "May 1, 2100"})
    EXPECT_EQ(ParseLongDate(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace rollbook::screen
