#include "screen/formats.h"

#include <cstdio>

#include "platform/day_number.h"

namespace rollbook::screen {
namespace {

constexpr const char* kMonths[12] = {"January", "February", "March",     "April",
                                     "May",     "June",     "July",      "August",
                                     "September", "October", "November", "December"};

std::string PadTo(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  if (s.size() > width) s.resize(width);
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string FormatDate(int32_t day) {
  auto date = platform::DateOfDay(day);
  if (!date) return std::string(8, ' ');
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", date->month, date->day, date->year % 100);
  return buf;
}

std::string FormatLongDate(int32_t day) {
  auto date = platform::DateOfDay(day);
  if (!date) {
    std::string blank(21, ' ');
    blank[15] = ',';
    return blank;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s %d, %04d", kMonths[date->month - 1], date->day, date->year);
  return PadTo(buf, 21);
}

std::string FormatTime(int32_t time_value) {
  int32_t hundredths = time_value > 0 ? time_value - 1 : 0;
  int hour = static_cast<int>(hundredths / 360000) % 24;
  int minute = static_cast<int>(hundredths / 6000) % 60;
  int shown = hour % 12 == 0 ? 12 : hour % 12;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2d:%02d%s", shown, minute, hour < 12 ? "AM" : "PM");
  return buf;
}

std::string FormatPhone(std::string_view stored) {
  std::string s(stored.substr(0, kPhonePattern.size()));
  s = PadTo(s, kPhonePattern.size());
  bool blank = s.find_first_not_of(' ') == std::string::npos;
  bool fits = true;
  for (size_t i = 0; i < kPhonePattern.size(); ++i) {
    if (kPhonePattern[i] == '#' ? !(IsDigit(s[i]) || s[i] == ' ') : s[i] != kPhonePattern[i]) {
      fits = false;
      break;
    }
  }
  if (blank || fits) return s;
  std::string digits;
  for (char c : s)
    if (IsDigit(c)) digits.push_back(c);
  std::string out(kPhonePattern);
  size_t next = 0;
  for (char& c : out)
    if (c == '#') c = next < digits.size() ? digits[next++] : ' ';
  return out;
}

std::optional<int32_t> ParseDate(std::string_view text) {
  if (text.size() != 8 || text[2] != '/' || text[5] != '/') {
    if (text.find_first_not_of(' ') == std::string_view::npos) return 0;
    return std::nullopt;
  }
  auto two = [&](size_t at) -> int {
    char a = text[at] == ' ' ? '0' : text[at];
    char b = text[at + 1] == ' ' ? '0' : text[at + 1];
    if (!IsDigit(a) || !IsDigit(b)) return -1;
    return (a - '0') * 10 + (b - '0');
  };
  int m = two(0), d = two(3), y = two(6);
  if (m < 0 || d < 0 || y < 0) return std::nullopt;
  if (m == 0 && d == 0 && y == 0) return 0;
  auto day = platform::DayNumber(1900 + y, m, d);
  if (!day) return std::nullopt;
  return *day;
}

}  // namespace rollbook::screen
