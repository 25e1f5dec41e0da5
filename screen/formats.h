// Display formats (pictures) of the screen and the listings.
//
//   date       mm/dd/yy, 8 characters
//   long date  month name, day, comma, four-digit year, single spaces, left-aligned in 21
//   time       hour 1-12 blank-padded to 2, colon, minutes, "AM"/"PM": 7 characters
//   pattern    "(###)###-####": '#' takes a digit, every other character stands as it is
#ifndef ROLLBOOK_SCREEN_FORMATS_H_
#define ROLLBOOK_SCREEN_FORMATS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rollbook::screen {

inline constexpr std::string_view kPhonePattern = "(###)###-####";
inline constexpr size_t kLongDateWidth = 21;

// "10/31/59"; a day number outside the valid dates (0 included) gives 8 spaces.
std::string FormatDate(int32_t day);

// "October 31, 1959" padded to 21. A day number outside the valid dates gives the format with no
// values: blanks with the comma in its 16th position.
std::string FormatLongDate(int32_t day);
// The same, written into `out`.
void FormatLongDate(int32_t day, std::span<char, kLongDateWidth> out);

// " 3:05PM" from a time value (hundredths since midnight + 1).
std::string FormatTime(int32_t time_value);

// A stored text shown through a digit pattern ('#' a digit, other characters stand): the stored
// text as it is when it already fits the pattern or is blank; otherwise its digits laid into the
// pattern.
std::string FormatPattern(std::string_view pattern, std::string_view stored);
// The same, written into `out`. REQUIRES: out.size() == pattern.size().
void FormatPattern(std::string_view pattern, std::string_view stored, std::span<char> out);

// A stored 13-character phone text shown through kPhonePattern.
std::string FormatPhone(std::string_view stored);
void FormatPhone(std::string_view stored, std::span<char, kPhonePattern.size()> out);

// The day number of "mm/dd/yy" typed on `today` (a day number); nullopt for an impossible date.
// A date typed this way is never in the future: yy is the latest year ending in yy whose mm/dd is
// not after today (platform::YearNotAfter). All blanks (or all zeros) is the empty date: 0.
std::optional<int32_t> ParseDate(std::string_view mmddyy, int32_t today);

// The day number of a long date ("October 31, 1959"; the month name may be cut to its first three
// letters, case ignored); blank is 0; nullopt for anything else or an impossible date.
std::optional<int32_t> ParseLongDate(std::string_view text);

// The time value of " 3:05PM" (hour 1-12, minutes, AM or PM, case ignored, blanks ignored); blank
// is 0; nullopt for anything else.
std::optional<int32_t> ParseTime(std::string_view text);

}  // namespace rollbook::screen

#endif  // ROLLBOOK_SCREEN_FORMATS_H_
