// The module rollbook-unicode.so: UnicodeServices over ICU.
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <memory>

#include "tools/text/icu/charset_convert.h"
#include "tools/text/unicode_services.h"

namespace rollbook::tools {
namespace {

icu::UnicodeString ToUnicode(std::u32string_view text) {
  icu::UnicodeString out;
  for (char32_t cp : text) out.append(static_cast<UChar32>(cp));
  return out;
}

std::u32string FromUnicode(const icu::UnicodeString& text) {
  std::u32string out;
  out.reserve(static_cast<size_t>(text.length()));
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    out.push_back(static_cast<char32_t>(text.char32At(i)));
  }
  return out;
}

// The ICU services, made once (building the transliterators reads their rules: tens of
// milliseconds) and used read-only afterwards. A missing one (ICU without its data) leaves the
// text as it was.
class IcuServices final : public UnicodeServices {
 public:
  IcuServices() {
    UErrorCode status = U_ZERO_ERROR;
    nfc_ = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) nfc_ = nullptr;
    // Russian names read better in the BGN/PCGN spelling (Shchukin, Zhukov) than in ICU's
    // general Cyrillic one (Sukin, Zukov); Any-Latin takes every script after it.
    // Greek likewise reads better in the modern spelling of UNGEGN (Christos, Evangelos) than in
    // the classical one (Chrestos, Euangelos).
    // BGN's middle dot between two letters that could be read as one ("t·s" for тс, not ц) is
    // left out: names are not spelled with it.
    to_latin_ =
        Make("Russian-Latin/BGN; [\\u00B7] Remove; Greek-Latin/UNGEGN; Any-Latin; Latin-ASCII");
    title_ = Make("Any-Title");
    fold_ = Make("NFD; [:Mn:] Remove; NFC; Latin-ASCII; Any-Lower");
  }

  bool Normalize(std::u32string_view text, std::u32string* out) const override {
    if (nfc_ == nullptr) return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString given = ToUnicode(text);
    if (nfc_->isNormalized(given, status) || U_FAILURE(status)) return false;
    icu::UnicodeString normalized = nfc_->normalize(given, status);
    if (U_FAILURE(status)) return false;
    *out = FromUnicode(normalized);
    return true;
  }

  std::u32string Apply(Transform transform, std::u32string_view text) const override {
    const icu::Transliterator* t = transform == Transform::kToLatin ? to_latin_.get()
                                   : transform == Transform::kTitle ? title_.get()
                                                                    : fold_.get();
    if (t == nullptr) return std::u32string(text);
    icu::UnicodeString u = ToUnicode(text);
    t->transliterate(u);
    return FromUnicode(u);
  }

  bool IsMark(char32_t cp) const override {
    int8_t type = u_charType(static_cast<UChar32>(cp));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK ||
           type == U_COMBINING_SPACING_MARK;
  }
  bool IsFormat(char32_t cp) const override {
    return u_charType(static_cast<UChar32>(cp)) == U_FORMAT_CHAR;
  }
  bool IsWhiteSpace(char32_t cp) const override {
    return u_isUWhiteSpace(static_cast<UChar32>(cp));
  }
  bool IsAlnum(char32_t cp) const override { return u_isalnum(static_cast<UChar32>(cp)); }
  bool IsCased(char32_t cp) const override {
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_CASED);
  }
  bool IsLatinLike(char32_t cp) const override {
    UErrorCode status = U_ZERO_ERROR;
    UScriptCode script = uscript_getScript(static_cast<UChar32>(cp), &status);
    return U_FAILURE(status) || script == USCRIPT_LATIN || script == USCRIPT_COMMON ||
           script == USCRIPT_INHERITED;
  }
  bool IsLower(char32_t cp) const override { return u_islower(static_cast<UChar32>(cp)); }
  bool IsGeorgian(char32_t cp) const override {
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(static_cast<UChar32>(cp), &status) == USCRIPT_GEORGIAN;
  }
  bool IsFormatOrPrivateUse(char32_t cp) const override {
    int8_t type = u_charType(static_cast<UChar32>(cp));
    return type == U_FORMAT_CHAR || type == U_PRIVATE_USE_CHAR;
  }
  std::optional<Converted> ToUtf8(std::string_view charset, std::string_view bytes) const override {
    return ConvertCharset(charset, bytes);
  }

 private:
  static std::unique_ptr<icu::Transliterator> Make(const char* id) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(
        icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
    if (U_FAILURE(status)) t.reset();
    return t;
  }

  const icu::Normalizer2* nfc_ = nullptr;
  std::unique_ptr<icu::Transliterator> to_latin_;
  std::unique_ptr<icu::Transliterator> title_;
  std::unique_ptr<icu::Transliterator> fold_;
};

}  // namespace
}  // namespace rollbook::tools

extern "C" __attribute__((visibility("default"))) const rollbook::tools::UnicodeServices*
rollbook_unicode_services() {
  static const rollbook::tools::IcuServices services;
  return &services;
}
