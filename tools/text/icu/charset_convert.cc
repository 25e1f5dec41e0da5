// The module rollbook-unicode.so, its character set converters (CharsetToUtf8, charset.h).
#include "tools/text/icu/charset_convert.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>

#include <memory>

namespace rollbook::tools {
namespace {

struct CloseConverter {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

// A byte sequence that is not of the character set becomes U+FFFD (ICU's own substitute is
// U+001A, a control character, for some character sets).
void Replace(const void* /*context*/, UConverterToUnicodeArgs* args, const char* /*bytes*/,
             int32_t /*length*/, UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  *status = U_ZERO_ERROR;
  const UChar replacement = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

// The bytes through the converter; false when a byte sequence is not of its character set and
// `stop` asks for the conversion to fail there.
bool Convert(UConverter* converter, std::string_view bytes, bool stop, std::string* out) {
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(converter);
  ucnv_setToUCallBack(converter, stop ? UCNV_TO_U_CALLBACK_STOP : Replace, nullptr, nullptr,
                      nullptr, &status);
  if (U_FAILURE(status)) return false;
  icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter, status);
  if (U_FAILURE(status)) return false;
  out->clear();
  text.toUTF8String(*out);
  return true;
}

}  // namespace

std::optional<Converted> ConvertCharset(std::string_view charset, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::string name(charset);
  Converter converter(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status) || converter == nullptr) return std::nullopt;
  Converted out;
  if (Convert(converter.get(), bytes, /*stop=*/true, &out.utf8)) return out;
  out.exact = false;
  if (!Convert(converter.get(), bytes, /*stop=*/false, &out.utf8)) return std::nullopt;
  return out;
}

}  // namespace rollbook::tools
