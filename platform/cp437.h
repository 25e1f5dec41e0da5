// Code page 437, the PC character set, and its Unicode glyphs.
//
// Every byte has a glyph, the control range included (0x01 is a smiling face, 0x7F a house), so
// that a byte of data drawn on the terminal is always a printable character: 0x00 is drawn as a
// space and 0xFF as a no-break space.
#ifndef ROLLBOOK_PLATFORM_CP437_H_
#define ROLLBOOK_PLATFORM_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace rollbook::platform {

// The Unicode code point drawn for `byte`.
char32_t Cp437ToUnicode(uint8_t byte);

// Appends the UTF-8 encoding of `cp` (any code point up to U+10FFFF).
void AppendUtf8(char32_t cp, std::string* out);

// The glyph of `byte` as UTF-8.
std::string Cp437ToUtf8(uint8_t byte);

// The printable ASCII character (0x20 to 0x7E) drawn for `byte` on a terminal whose character
// set is not UTF-8: itself for printable ASCII; box lines as + - | =, shades and blocks as #,
// accented letters without their accents, arrows as < > ^ v, other symbols as a look-alike or *.
char Cp437ToAscii(uint8_t byte);

// A string of code page 437 bytes as UTF-8 glyphs.
std::string Cp437StringToUtf8(std::string_view bytes);

// The code page 437 byte whose glyph is `cp`, or -1 when it has none. The printable ASCII range
// maps to itself; control characters map to -1.
int UnicodeToCp437(char32_t cp);

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_CP437_H_
