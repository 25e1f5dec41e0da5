/*
 * Converts day numbers, time values and stored text to fixed-width display text, and reads typed
 * dates and times back. The formatters returning a long date or pattern string make a blank string
 * and let the span overloads fill it. Dates agree in both directions: the blank form written for
 * day 0 is read back as 0. The long date and time parsers move one index through the text with
 * SkipBlanks and Number, and give up at the first mismatch.
 */
#include "screen/formats.h"

#include <algorithm>
#include <cstdio>

#include "platform/day_number.h"

namespace rollbook::screen {
namespace {

// Indexed by month minus 1, for writing and for matching. The first three letters differ for all
// twelve, so a short name matches one month at most.
constexpr const char* kMonths[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string FormatDate(int32_t day) {
  auto date = platform::DateOfDay(day);
  if (!date) return std::string(8, ' ');
  char buf[16];
  // The century is dropped here, 1959 giving "59"; ParseDate has to work it out from today's date.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", date->month, date->day, date->year % 100);
  return buf;
}

std::string FormatLongDate(int32_t day) {
  std::string out(kLongDateWidth, ' ');
  FormatLongDate(day, std::span<char, kLongDateWidth>(out.data(), kLongDateWidth));
  return out;
}

void FormatLongDate(int32_t day, std::span<char, kLongDateWidth> out) {
  std::fill(out.begin(), out.end(), ' ');
  auto date = platform::DateOfDay(day);
  if (!date) {
    // ParseLongDate looks for the comma at this same index to recognise the empty form.
    out[15] = ',';
    return;
  }
  // The valid dates have 4-digit years: "September 30, 2099" is the longest, 18 characters.
  size_t at = 0;
  auto put = [&](std::string_view text) {
    for (char c : text) out[at++] = c;
  };
  // Keeps only the last digit of `value`, so 1959 / 100 = 19 writes '9', and the four year calls
  // write 1, 9, 5, 9.
  auto digit = [&](int value) { out[at++] = static_cast<char>('0' + value % 10); };
  put(kMonths[date->month - 1]);
  put(" ");
  if (date->day >= 10) digit(date->day / 10);
  digit(date->day);
  put(", ");
  digit(date->year / 1000);
  digit(date->year / 100);
  digit(date->year / 10);
  digit(date->year);
}

std::string FormatTime(int32_t time_value) {
  // Takes off the 1 that time values carry: 5430001 gives 5430000 hundredths, hour 15 and minute
  // 5, shown as " 3:05PM". Zero and negative values show as midnight, "12:00AM".
  int32_t hundredths = time_value > 0 ? time_value - 1 : 0;
  int hour = static_cast<int>(hundredths / 360000) % 24;
  int minute = static_cast<int>(hundredths / 6000) % 60;
  int shown = hour % 12 == 0 ? 12 : hour % 12;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2d:%02d%s", shown, minute, hour < 12 ? "AM" : "PM");
  return buf;
}

std::string FormatPattern(std::string_view pattern, std::string_view stored) {
  std::string out(pattern.size(), ' ');
  FormatPattern(pattern, stored, out);
  return out;
}

void FormatPattern(std::string_view pattern, std::string_view stored, std::span<char> out) {
  // A longer stored text is cut to the pattern's width; a shorter one is padded by the fill below.
  const std::string_view kept = stored.substr(0, pattern.size());
  std::copy(kept.begin(), kept.end(), out.begin());
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(kept.size()), out.end(), ' ');
  bool blank = std::all_of(out.begin(), out.end(), [](char c) { return c == ' '; });
  bool fits = true;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A blank is accepted in a '#' position, so a partly filled "(4  )   -    " counts as fitting.
    if (pattern[i] == '#' ? !(IsDigit(out[i]) || out[i] == ' ') : out[i] != pattern[i]) {
      fits = false;
      break;
    }
  }
  // A blank text fails the fit test on the fixed characters, so it needs its own test to stay
  // blank.
  if (blank || fits) return;
  // The digits are collected before `out` is rewritten, since it is both source and target.
  // "555-1234" becomes "(555)123-4   ".
  std::string digits;
  for (char c : out)
    if (IsDigit(c)) digits.push_back(c);
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    out[i] = pattern[i] != '#' ? pattern[i] : next < digits.size() ? digits[next++] : ' ';
  }
}

std::string FormatPhone(std::string_view stored) { return FormatPattern(kPhonePattern, stored); }

void FormatPhone(std::string_view stored, std::span<char, kPhonePattern.size()> out) {
  FormatPattern(kPhonePattern, stored, out);
}

std::optional<int32_t> ParseDate(std::string_view text, int32_t today) {
  // Eight spaces fail the slash test and are then accepted as the empty date.
  if (text.size() != 8 || text[2] != '/' || text[5] != '/') {
    if (text.find_first_not_of(' ') == std::string_view::npos) return 0;
    return std::nullopt;
  }
  // A blank counts as 0 in its place, so " 1" is 1 but "1 " is 10; -1 marks any other character.
  auto two = [&](size_t at) -> int {
    char a = text[at] == ' ' ? '0' : text[at];
    char b = text[at + 1] == ' ' ? '0' : text[at + 1];
    if (!IsDigit(a) || !IsDigit(b)) return -1;
    return (a - '0') * 10 + (b - '0');
  };
  int m = two(0), d = two(3), y = two(6);
  if (m < 0 || d < 0 || y < 0) return std::nullopt;
  // Settled before the year is chosen, because an empty date has no month or day to compare with
  // today.
  if (m == 0 && d == 0 && y == 0) return 0;
  auto day = platform::DayNumber(platform::YearNotAfter(y, m, d, today), m, d);
  if (!day) return std::nullopt;
  return *day;
}

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// Reads a run of digits at `at`; -1 when there is none.
int Number(std::string_view text, size_t* at) {
  // Stops after six digits so the value cannot overflow. A seventh stays unread, and the callers'
  // next check on the length or the following character refuses it.
  size_t start = *at;
  int value = 0;
  while (*at < text.size() && IsDigit(text[*at]) && *at - start < 6)
    value = value * 10 + (text[(*at)++] - '0');
  return *at == start ? -1 : value;
}

void SkipBlanks(std::string_view text, size_t* at) {
  while (*at < text.size() && text[*at] == ' ') ++*at;
}

bool IsBlankText(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

std::optional<int32_t> ParseLongDate(std::string_view text) {
  if (IsBlankText(text) || (IsBlankText(text.substr(0, 15)) && text.size() > 15 &&
                            text[15] == ',' && IsBlankText(text.substr(16)))) {
    return 0;
  }
  size_t at = 0;
  SkipBlanks(text, &at);
  size_t start = at;
  while (at < text.size() && text[at] != ' ' && !IsDigit(text[at])) ++at;
  // The name ends at a blank or a digit, so "Oct31,1959" is read as well.
  std::string_view name = text.substr(start, at - start);
  int month = 0;
  for (int m = 0; m < 12 && month == 0; ++m) {
    std::string_view full = kMonths[m];
    // A short name must be exactly three letters: "Sep" matches, "Sept" does not.
    if (SameLetters(name, full) || (name.size() == 3 && SameLetters(name, full.substr(0, 3))))
      month = m + 1;
  }
  if (month == 0) return std::nullopt;
  SkipBlanks(text, &at);
  int day = Number(text, &at);
  SkipBlanks(text, &at);
  if (day < 0 || at >= text.size() || text[at] != ',') return std::nullopt;
  ++at;
  SkipBlanks(text, &at);
  size_t year_at = at;
  int year = Number(text, &at);
  // Counts the digits read, so "59" is refused rather than taken as the year 59.
  if (year < 0 || at - year_at != 4) return std::nullopt;
  SkipBlanks(text, &at);
  if (at != text.size()) return std::nullopt;
  auto number = platform::DayNumber(year, month, day);
  if (!number) return std::nullopt;
  return *number;
}

std::optional<int32_t> ParseTime(std::string_view text) {
  if (IsBlankText(text)) return 0;
  size_t at = 0;
  SkipBlanks(text, &at);
  int hour = Number(text, &at);
  if (hour < 1 || hour > 12 || at >= text.size() || text[at] != ':') return std::nullopt;
  ++at;
  size_t minute_at = at;
  int minute = Number(text, &at);
  // Two digits are required: "3:05PM" passes, "3:5PM" does not.
  if (minute < 0 || minute > 59 || at - minute_at != 2) return std::nullopt;
  SkipBlanks(text, &at);
  // `at` never passes the end, so substr is valid here; a remainder shorter than two characters
  // matches neither half.
  std::string_view half = text.substr(at, 2);
  bool pm;
  if (SameLetters(half, "AM")) {
    pm = false;
  } else if (SameLetters(half, "PM")) {
    pm = true;
  } else {
    return std::nullopt;
  }
  at += 2;
  SkipBlanks(text, &at);
  if (at != text.size()) return std::nullopt;
  // The remainder turns 12 into 0, so 12 AM is hour 0, 12 PM is 12 and 3 PM is 15.
  int h24 = hour % 12 + (pm ? 12 : 0);
  return platform::TimeValue(h24, minute, 0, 0);
}

}  // namespace rollbook::screen
