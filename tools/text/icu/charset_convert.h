// CharsetToUtf8 (charset.h) through ICU's converters, in the module rollbook-unicode.so.
#ifndef ROLLBOOK_TOOLS_TEXT_ICU_CHARSET_CONVERT_H_
#define ROLLBOOK_TOOLS_TEXT_ICU_CHARSET_CONVERT_H_

#include <optional>
#include <string_view>

#include "tools/text/charset.h"

namespace rollbook::tools {

std::optional<Converted> ConvertCharset(std::string_view charset, std::string_view bytes);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_TEXT_ICU_CHARSET_CONVERT_H_
