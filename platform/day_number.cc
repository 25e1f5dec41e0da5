/*
 * Converts between calendar dates and day numbers by integer arithmetic, without the system's
 * calendar. DayNumber is the base: DateOfDay estimates a year and corrects it against DayNumber,
 * and YearNotAfter and DayNumberOf rest on these two. Time values are computed separately and
 * carry no date.
 */
#include "platform/day_number.h"

namespace rollbook::platform {
namespace {

constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

std::optional<int32_t> DayNumber(int year, int month, int day) {
  // The month is checked before it indexes kDaysBeforeMonth.
  if (year < 1801 || year > 2099 || month < 1 || month > 12) return std::nullopt;
  if (day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  // Whole years since 1801 at 365.25 days, the days of the months before, the day; 1800 and 1900
  // are not leap years, which the +3 / +2 correction accounts for.
  int32_t n = (year - 1801) * 1461 / 4 + kDaysBeforeMonth[month - 1] + day + (year <= 1900 ? 3 : 2);
  // The division above drops a leap year's own extra day (1804 gives 1095, 1805 gives 1461), so it
  // is added here once February is past.
  if (month > 2 && IsLeapYear(year)) n += 1;
  return n;
}

std::optional<Date> DateOfDay(int32_t day) {
  if (day < kFirstValidDay || day > kLastValidDay) return std::nullopt;
  // Estimate the year, then correct by at most one in either direction.
  int year = 1801 + static_cast<int>((static_cast<int64_t>(day) - 4) * 4 / 1461);
  if (year > 2099) year = 2099;
  while (year > 1801 && *DayNumber(year, 1, 1) > day) --year;
  while (year < 2099 && *DayNumber(year + 1, 1, 1) <= day) ++year;
  // Days since 1 January, counted from 0: 1 February leaves 31, the loop takes January off, and 0
  // becomes day 1.
  int32_t rest = day - *DayNumber(year, 1, 1);
  int month = 1;
  while (rest >= DaysInMonth(year, month)) {
    rest -= DaysInMonth(year, month);
    ++month;
  }
  return Date{year, month, static_cast<int>(rest) + 1};
}

int32_t TimeValue(int hour, int minute, int second, int hundredths) {
  // The last hundredth of a day gives 8640000, well within int32_t; the fields are not
  // range-checked.
  return hour * 360000 + minute * 6000 + second * 100 + hundredths + 1;
}

int YearNotAfter(int yy, int month, int day, int32_t today) {
  auto now = DateOfDay(today);
  if (!now) return 1900 + yy;
  // Starts in today's century: in 2026, 30 gives 2030, which is later than today and so becomes
  // 1930.
  int year = now->year - now->year % 100 + yy;
  bool later =
      year > now->year ||
      (year == now->year && (month > now->month || (month == now->month && day > now->day)));
  return later ? year - 100 : year;
}

int32_t DayNumberOf(const DateTime& now) {
  // A clock date outside the valid range becomes 0, "no date".
  return DayNumber(now.year, now.month, now.day).value_or(0);
}

int32_t TimeValueOf(const DateTime& now) {
  return TimeValue(now.hour, now.minute, now.second, now.hundredths);
}

}  // namespace rollbook::platform
