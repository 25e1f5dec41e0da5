#include "tools/text/charset.h"

#include "tools/text/unicode_services.h"

namespace rollbook::tools {

// ICU's converters are in the Unicode module (icu/charset_convert.cc).
std::optional<Converted> CharsetToUtf8(std::string_view charset, std::string_view bytes) {
  return Unicode().ToUtf8(charset, bytes);
}

}  // namespace rollbook::tools
