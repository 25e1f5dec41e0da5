/*
 * Builds the code page 437 glyph table once, on the first call.
 */
#include "tools/text/byte_forms.h"

#include "platform/cp437.h"

namespace rollbook::tools {

const ByteForms& Cp437Glyphs() {
  static const ByteForms glyphs([](uint8_t b) { return platform::Cp437ToUtf8(b); });
  return glyphs;
}

}  // namespace rollbook::tools
