// Text in a named character set into UTF-8, through ICU's converters: every character set ICU
// knows by any of its names ("Shift_JIS", "ISO-8859-5", "KOI8-R", "Big5", "GB2312",
// "windows-1251", "UTF-16BE" ...).
#ifndef ROLLBOOK_TOOLS_TEXT_CHARSET_H_
#define ROLLBOOK_TOOLS_TEXT_CHARSET_H_

#include <optional>
#include <string>
#include <string_view>

namespace rollbook::tools {

struct Converted {
  std::string utf8;
  bool exact = true;  // false: some bytes were not of the character set; each became U+FFFD
};

// `bytes` in the character set named `charset`, as UTF-8; nullopt when ICU knows no character
// set of that name.
std::optional<Converted> CharsetToUtf8(std::string_view charset, std::string_view bytes);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_TEXT_CHARSET_H_
