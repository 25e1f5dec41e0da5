#include "tools/text/visible_text.h"

#include <cstdint>
#include <cstdio>

#include "platform/cp437.h"
#include "tools/text/unicode_services.h"
#include "tools/text/utf8.h"

namespace rollbook::tools {
namespace {

bool Hidden(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) return true;
  if (cp < 0xA0) return false;
  // Format characters (the bidi embeddings and marks, zero-width joiners, a byte order mark,
  // tags) change how the text around them shows without showing themselves; a private-use
  // character shows as whatever a font makes of it. A glyph of the code page is neither (so the
  // text of the records needs no Unicode module).
  if (platform::UnicodeToCp437(cp) >= 0) return false;
  return Unicode().IsFormatOrPrivateUse(cp);
}

void AppendEscape(char32_t cp, std::string* out) {
  char text[12];
  if (cp == '\t') {
    *out += "\\t";
  } else if (cp <= 0x7F) {
    std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(cp));
    *out += text;
  } else if (cp <= 0xFFFF) {
    std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(cp));
    *out += text;
  } else {
    std::snprintf(text, sizeof text, "\\U%08X", static_cast<unsigned>(cp));
    *out += text;
  }
}

}  // namespace

std::string VisibleText(std::string_view text, LineEnds line_ends) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t length = 1;
    char32_t cp = DecodeUtf8At(text, i, &length);
    auto byte = static_cast<uint8_t>(text[i]);
    if (length == 1 && byte >= 0x80) {  // not UTF-8
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
      out += escaped;
    } else if (cp == '\n' || cp == '\r') {
      if (cp == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++length;  // CRLF: one break
      out += line_ends == LineEnds::kKeep ? "\n" : "\\n";
    } else if (Hidden(cp)) {
      AppendEscape(cp, &out);
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

}  // namespace rollbook::tools
