#include "tools/sync/sync_text.h"

#include <cstdio>

namespace rollbook::tools::sync {
namespace {

void Hex(std::string& out, unsigned char c) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", c);
  out += hex;
}

// The length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
size_t SequenceLength(std::string_view text, size_t i) {
  auto c = static_cast<unsigned char>(text[i]);
  size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (len == 0 || c > 0xF4 || i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  }
  return len;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      Hex(out, c);
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x80) {
      out.push_back(text[i]);
    } else if (size_t len = SequenceLength(text, i); len == 0) {
      Hex(out, c);  // not UTF-8: a terminal might take it for a C1 control
    } else if (len == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      Hex(out, c);  // U+0080 to U+009F, the C1 controls
      Hex(out, static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out.append(text.substr(i, len));
      i += len - 1;
    }
  }
  return out;
}

}  // namespace rollbook::tools::sync
