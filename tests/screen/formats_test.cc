/*
 * Dates and times are held as integers, and these tests check how they become fixed-width screen
 * text and how typed text becomes integers again. Parsing keeps three outcomes apart: a value, 0
 * for a date or time left blank, and nullopt for text that cannot be one. ParseDate takes today's
 * day number as an argument, so the century it picks does not depend on the machine's clock.
 */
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
  // The blank long date keeps its comma: 15 + 1 + 5 = 21 columns, the width the two real dates
  // above are padded to.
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
  // In turn: an hour over 12, a single minute digit, minute 60, neither AM nor PM, and hour 0,
  // which the 12-hour form writes as 12.
  for (const char* bad : {"13:00PM", " 3:5PM", " 3:60AM", " 3:05XM", "0:30AM"})
    EXPECT_EQ(ParseTime(bad), std::nullopt) << bad;
}

TEST(Formats, PatternFitsOrLaysDigitsIn) {
  EXPECT_EQ(FormatPhone("(416)555-1212"), "(416)555-1212");
  EXPECT_EQ(FormatPhone("4165551212"), "(416)555-1212");
  // This text does not fit the pattern, so its digits 41655512 are laid in from the left and the
  // two places left over stay blank.
  EXPECT_EQ(FormatPhone("416-555-12"), "(416)555-12  ");
  // With no digits at all, the brackets and the hyphen are left out too.
  EXPECT_EQ(FormatPhone(""), std::string(13, ' '));
  EXPECT_EQ(FormatPattern("##/##/##", "103159"), "10/31/59");
}

struct TypedDateCase {
  const char* typed;
  platform::Date today;
  std::optional<platform::Date> date;  // nullopt: impossible
};
// A typed two-digit year is the latest year ending in it that does not put the date after today.
const TypedDateCase kTypedDates[] = {
    {"10/31/59", {2026, 12, 24}, platform::Date{1959, 10, 31}},
    {"05/12/05", {2026, 12, 24}, platform::Date{2005, 5, 12}},
    {"01/01/30", {2026, 12, 24}, platform::Date{1930, 1, 1}},
    {"12/24/26", {2026, 12, 24}, platform::Date{2026, 12, 24}},  // today
    {"12/25/26", {2026, 12, 24}, platform::Date{1926, 12, 25}},  // tomorrow is the century before
    {"01/01/27", {2026, 12, 24}, platform::Date{1927, 1, 1}},
    {"02/29/00", {2026, 12, 24}, platform::Date{2000, 2, 29}},  // 2000 is a leap year
    {"02/29/00", {1999, 6, 1}, std::nullopt},                   // 1900 is not
    {"12/31/99", {2000, 1, 1}, platform::Date{1999, 12, 31}},   // the turn of the century
    {"01/01/00", {2000, 1, 1}, platform::Date{2000, 1, 1}},
    {"01/02/00", {2000, 1, 1}, platform::Date{1900, 1, 2}},
    {"03/01/00", {1900, 3, 1}, platform::Date{1900, 3, 1}},
    {"12/31/00", {1801, 6, 1}, std::nullopt},  // 1700: before the first day
    {"13/01/05", {2026, 12, 24}, std::nullopt},
};

TEST(Formats, ParseDatesNeverInTheFuture) {
  for (const auto& c : kTypedDates) {
    int32_t today = *DayNumber(c.today.year, c.today.month, c.today.day);
    std::optional<int32_t> want;
    // Without a date, want stays nullopt: ParseDate must refuse the text, not try another century.
    // 02/29/00 typed in 1999 means 1900 and fails, although 1600 had that day.
    if (c.date) want = DayNumber(c.date->year, c.date->month, c.date->day);
    EXPECT_EQ(ParseDate(c.typed, today), want) << c.typed << " on " << c.today.year;
  }
}

TEST(Formats, ParseDates) {
  const int32_t today = *DayNumber(1995, 10, 31);
  EXPECT_EQ(ParseDate("10/31/59", today), DayNumber(1959, 10, 31));
  EXPECT_EQ(ParseDate("        ", today), 0);
  // The separators alone count as a blank date, not as a bad one.
  EXPECT_EQ(ParseDate("  /  /  ", today), 0);
  EXPECT_EQ(ParseDate("1x/01/01", today), std::nullopt);
  EXPECT_EQ(ParseLongDate("October 31, 1995     "), DayNumber(1995, 10, 31));
  // Month names are matched in either case and may be cut to three letters; the four of "Octo"
  // below are refused.
  EXPECT_EQ(ParseLongDate("oct 31, 1995"), DayNumber(1995, 10, 31));
  EXPECT_EQ(ParseLongDate(FormatLongDate(0)), 0);
  for (const char* bad :
       {"Octo 31, 1995", "October 31 1995", "February 29, 1900", "October 31, 95", "May 1, 2100"})
    EXPECT_EQ(ParseLongDate(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace rollbook::screen
