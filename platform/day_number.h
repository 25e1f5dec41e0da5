// Day numbers and time values, the program's representation of dates and times of day.
//
//   day number: days since 28 December 1800 (day 0); 1 January 1801 is 4, 1 January 1901 is 36528.
//               Valid dates run from 1 January 1801 to 31 December 2099; 0 means "no date".
//   time value: hundredths of a second since midnight, plus 1 (midnight is 1).
#ifndef ROLLBOOK_PLATFORM_DAY_NUMBER_H_
#define ROLLBOOK_PLATFORM_DAY_NUMBER_H_

#include <cstdint>
#include <optional>

#include "platform/clock.h"

namespace rollbook::platform {

struct Date {
  int year;
  int month;
  int day;
  friend bool operator==(const Date&, const Date&) = default;
};

inline constexpr int32_t kFirstValidDay = 4;      // 1 January 1801
inline constexpr int32_t kLastValidDay = 109211;  // 31 December 2099

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// The day number of a valid date, or nullopt for a date outside 1801-01-01 .. 2099-12-31 or one
// that does not exist (30 February).
std::optional<int32_t> DayNumber(int year, int month, int day);

// The date of a day number, or nullopt outside the valid range.
std::optional<Date> DateOfDay(int32_t day);

// h * 360000 + m * 6000 + s * 100 + hundredths + 1.
int32_t TimeValue(int hour, int minute, int second, int hundredths);

// The year that a two-digit year means in a date that cannot lie in the future (a birth date),
// read on `today` (a day number): the latest year ending in `yy` whose `month`/`day` is not after
// today. On 24 December 2026: 05 is 2005, 30 is 1930, 12/24/26 is 2026 and 12/25/26 is 1926.
// A today outside the valid dates reads 19yy.
int YearNotAfter(int yy, int month, int day, int32_t today);

// Day number and time value of a clock reading.
int32_t DayNumberOf(const DateTime& now);
int32_t TimeValueOf(const DateTime& now);

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_DAY_NUMBER_H_
