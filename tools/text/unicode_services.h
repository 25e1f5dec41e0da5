// What the text layer asks of the Unicode character database and of ICU's normalizer and
// transliterators. They come from the module rollbook-unicode.so (icu/unicode_module.cc), loaded
// on the first question a table in this layer cannot answer, so that a command which meets no
// text outside the code page never maps ICU.
#ifndef ROLLBOOK_TOOLS_TEXT_UNICODE_SERVICES_H_
#define ROLLBOOK_TOOLS_TEXT_UNICODE_SERVICES_H_

#include <optional>
#include <string>
#include <string_view>

#include "tools/text/charset.h"

namespace rollbook::tools {

enum class Transform {
  kToLatin,  // "Russian-Latin/BGN; [\u00B7] Remove; Greek-Latin/UNGEGN; Any-Latin; Latin-ASCII":
             // any script into ASCII Latin
  kTitle,    // "Any-Title": the first letter of each word in capitals
  kFold,     // "NFD; [:Mn:] Remove; NFC; Latin-ASCII; Any-Lower": the search fold
};

class UnicodeServices {
 public:
  virtual ~UnicodeServices() = default;
  // The NFC form of `text` into `out`; false (and `out` untouched) when `text` is in NFC already
  // or the normalizer is missing.
  virtual bool Normalize(std::u32string_view text, std::u32string* out) const = 0;
  // `text` through the transform; `text` itself when ICU lacks the transform's data.
  virtual std::u32string Apply(Transform transform, std::u32string_view text) const = 0;
  virtual bool IsMark(char32_t cp) const = 0;    // non-spacing, enclosing or spacing combining
  virtual bool IsFormat(char32_t cp) const = 0;  // general category Cf
  virtual bool IsWhiteSpace(char32_t cp) const = 0;
  virtual bool IsAlnum(char32_t cp) const = 0;
  virtual bool IsCased(char32_t cp) const = 0;
  virtual bool IsLatinLike(char32_t cp) const = 0;  // script Latin, Common or Inherited
  virtual bool IsLower(char32_t cp) const = 0;
  virtual bool IsGeorgian(char32_t cp) const = 0;            // script Georgian
  virtual bool IsFormatOrPrivateUse(char32_t cp) const = 0;  // general category Cf or Co
  // `bytes` in the character set ICU knows as `charset` (CharsetToUtf8, charset.h).
  virtual std::optional<Converted> ToUtf8(std::string_view charset,
                                          std::string_view bytes) const = 0;
};

// The services, the module loaded on the first call (a missing module ends the program: see
// platform/shared_module.h).
const UnicodeServices& Unicode();

}  // namespace rollbook::tools

// The module's entry point.
extern "C" const rollbook::tools::UnicodeServices* rollbook_unicode_services();

#endif  // ROLLBOOK_TOOLS_TEXT_UNICODE_SERVICES_H_
