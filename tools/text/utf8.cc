#include "tools/text/utf8.h"

#include <cstdint>

#include "tools/text/utf8_check.h"

namespace rollbook::tools {
namespace {

// Windows-1252 bytes 0x80-0x9F; 0 where the code page leaves the byte undefined.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Length of the sequence that `lead` starts, 0 for a byte that cannot start one.
int SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

char32_t DecodeUtf8At(std::string_view utf8, size_t i, size_t* length) {
  *length = 1;
  auto lead = static_cast<uint8_t>(utf8[i]);
  int len = SequenceLength(lead);
  if (len == 1) return lead;
  if (len == 0 || i + len > utf8.size()) return kInvalidCodePoint;
  char32_t cp = lead & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<uint8_t>(utf8[i + k]);
    if ((b & 0xC0) != 0x80) return kInvalidCodePoint;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are malformed too.
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return kInvalidCodePoint;
  *length = static_cast<size_t>(len);
  return cp;
}

std::u32string DecodeUtf8(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    size_t len = 1;
    out.push_back(DecodeUtf8At(utf8, i, &len));
    i += len;
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) AppendUtf8(cp, &out);
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  Utf8Check check;  // the same rule as a text given in pieces, without decoding it whole
  check.Feed(bytes);
  return check.Finish();
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<uint8_t>(c);
    char32_t cp = b;
    if (b >= 0x80 && b < 0xA0) cp = kWindows1252High[b - 0x80] ? kWindows1252High[b - 0x80] : b;
    AppendUtf8(cp, &out);
  }
  return out;
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  for (char c : bytes) AppendUtf8(static_cast<uint8_t>(c), &out);
  return out;
}

std::string_view StripBom(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

}  // namespace rollbook::tools
