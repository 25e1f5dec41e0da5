// UTF-8 decoding and encoding, and the two single-byte character sets that contact files come in
// when they are not UTF-8 (ISO 8859-1 and Windows-1252).
#ifndef ROLLBOOK_TOOLS_TEXT_UTF8_H_
#define ROLLBOOK_TOOLS_TEXT_UTF8_H_

#include <string>
#include <string_view>

#include "platform/cp437.h"

namespace rollbook::tools {

// Code point used for a byte sequence that is not valid UTF-8.
inline constexpr char32_t kInvalidCodePoint = 0xFFFD;

// The code points of `utf8`; every byte of a malformed sequence becomes kInvalidCodePoint.
std::u32string DecodeUtf8(std::string_view utf8);
// The code point that starts at byte `i` (< utf8.size()) and, in `length`, its bytes: 1 and
// kInvalidCodePoint for a byte that does not start a well-formed sequence.
char32_t DecodeUtf8At(std::string_view utf8, size_t i, size_t* length);

using platform::AppendUtf8;
std::string EncodeUtf8(std::u32string_view text);

bool IsValidUtf8(std::string_view bytes);

// Windows-1252 (a superset of ISO 8859-1 for printable characters) to UTF-8.
std::string Windows1252ToUtf8(std::string_view bytes);
// ISO 8859-1 to UTF-8: every byte is its own code point.
std::string Latin1ToUtf8(std::string_view bytes);

// Removes a leading byte order mark.
std::string_view StripBom(std::string_view text);

// `s` with its ASCII letters in lower (upper) case; every other byte as it is.
inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}
inline std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}
// Whether `s` starts with `prefix`, ASCII letters in either case.
inline bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && AsciiLower(s.substr(0, prefix.size())) == AsciiLower(prefix);
}

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_TEXT_UTF8_H_
