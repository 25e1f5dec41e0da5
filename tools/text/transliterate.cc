#include "tools/text/transliterate.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/cp437.h"
#include "tools/text/utf8.h"

namespace rollbook::tools {
namespace {

// The ICU services, made once (building the transliterators reads their rules: tens of
// milliseconds) and used read-only afterwards. A missing one (ICU without its data) leaves the
// characters it would have handled to the table below and "?".
struct Icu {
  const icu::Normalizer2* nfc = nullptr;
  std::unique_ptr<icu::Transliterator> to_latin;  // any script into ASCII Latin
  std::unique_ptr<icu::Transliterator> title;     // first letter of each word in capitals
  std::unique_ptr<icu::Transliterator> fold;      // accents off, ASCII spellings, lower case
  Icu() {
    UErrorCode status = U_ZERO_ERROR;
    nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) nfc = nullptr;
    // Russian names read better in the BGN/PCGN spelling (Shchukin, Zhukov) than in ICU's
    // general Cyrillic one (Sukin, Zukov); Any-Latin takes every script after it.
    // Greek likewise reads better in the modern spelling of UNGEGN (Christos, Evangelos) than in
    // the classical one (Chrestos, Euangelos).
    // BGN's middle dot between two letters that could be read as one ("t·s" for тс, not ц) is
    // left out: names are not spelled with it.
    to_latin =
        Make("Russian-Latin/BGN; [\\u00B7] Remove; Greek-Latin/UNGEGN; Any-Latin; Latin-ASCII");
    title = Make("Any-Title");
    fold = Make("NFD; [:Mn:] Remove; NFC; Latin-ASCII; Any-Lower");
  }
  static std::unique_ptr<icu::Transliterator> Make(const char* id) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(
        icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
    if (U_FAILURE(status)) t.reset();
    return t;
  }
};

const Icu& TheIcu() {
  static const Icu icu;
  return icu;
}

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

std::u32string Transliterate(const icu::Transliterator* t, std::u32string_view text) {
  if (t == nullptr) return std::u32string(text);
  icu::UnicodeString u = ToUnicode(text);
  t->transliterate(u);
  return FromUnicode(u);
}

bool IsAscii(std::string_view utf8) {
  return std::all_of(utf8.begin(), utf8.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The code page byte of `cp` in `mode`, or -1.
int ByteOf(char32_t cp, Cp437Mode mode) {
  if (cp == 0) return mode == Cp437Mode::kExact ? 0 : -1;
  int byte = platform::UnicodeToCp437(cp);
  if (byte < 0x20 && mode != Cp437Mode::kExact) return -1;
  return byte;
}

// What ICU leaves outside the code page, and the text written for it.
struct Spelling {
  char32_t cp;
  const char* ascii;
};
constexpr Spelling kSpellings[] = {
    {0x20AC, "EUR"},
    {0x2122, "TM"},
    {0x2030, "%."},
    {0x2020, "+"},
    {0x2021, "+"},
    {0x00B9, "1"},
    {0x00B3, "3"},
    {0x00B4, "'"},
    {0x00A8, "\""},
    {0x00AF, "-"},
    {0x00B8, ","},
    {0x00A6, "|"},
    // Glyphs of the control range, when they may not stand for their bytes.
    {0x2022, "*"},
    {0x25CB, "o"},
    {0x00A7, "S"},
    {0x00B6, "P"},
    {0x2191, "^"},
    {0x2193, "v"},
};

const char* SpellingOf(char32_t cp) {
  for (const auto& s : kSpellings) {
    if (s.cp == cp) return s.ascii;
  }
  return nullptr;
}

bool IsMark(char32_t cp) {
  int8_t type = u_charType(static_cast<UChar32>(cp));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

bool IsWordCharacter(char32_t cp) { return u_isalnum(static_cast<UChar32>(cp)) || IsMark(cp); }

// Latin, or shared by every script (digits, marks).
bool IsLatinLike(char32_t cp) {
  UErrorCode status = U_ZERO_ERROR;
  UScriptCode script = uscript_getScript(static_cast<UChar32>(cp), &status);
  return U_FAILURE(status) || script == USCRIPT_LATIN || script == USCRIPT_COMMON ||
         script == USCRIPT_INHERITED;
}

// Appends the bytes of `text` when every character has one; false (and nothing appended) when
// one has none.
bool AppendBytes(std::u32string_view text, Cp437Mode mode, std::string* out) {
  size_t start = out->size();
  for (char32_t cp : text) {
    int byte = ByteOf(cp, mode);
    if (byte < 0) {
      out->resize(start);
      return false;
    }
    out->push_back(static_cast<char>(byte));
  }
  return true;
}

// Step 4 with ICU, for one character.
std::string OneCharacterOnce(char32_t cp, Cp437Mode mode) {
  auto c = static_cast<UChar32>(cp);
  if (u_charType(c) == U_FORMAT_CHAR || IsMark(cp)) return "";
  if (u_isUWhiteSpace(c)) return " ";
  std::string written;
  if (cp != kInvalidCodePoint) {
    std::u32string latin = Transliterate(TheIcu().to_latin.get(), std::u32string(1, cp));
    if (!latin.empty() && latin != std::u32string(1, cp) && AppendBytes(latin, mode, &written)) {
      return written;
    }
  }
  if (const char* spelled = SpellingOf(cp)) return spelled;
  return "?";
}

// Step 4 for the blocks contacts draw on most (accented Latin letters, typographic punctuation,
// currency and letterlike signs), worked out once for each mode: the transliterator costs
// microseconds a character, and a large import meets the same few characters again and again.
struct Block {
  char32_t first, last;
};
constexpr Block kBlocks[] = {
    {0x00A0, 0x024F}, {0x1E00, 0x1EFF}, {0x2000, 0x206F}, {0x20A0, 0x20CF}, {0x2100, 0x214F}};

class Spelled {
 public:
  explicit Spelled(Cp437Mode mode) {
    for (const Block& b : kBlocks) {
      for (char32_t cp = b.first; cp <= b.last; ++cp) {
        if (ByteOf(cp, mode) < 0) table_.emplace_back(cp, OneCharacterOnce(cp, mode));
      }
    }
  }
  const std::string* Find(char32_t cp) const {
    auto it = std::lower_bound(table_.begin(), table_.end(), cp,
                               [](const auto& entry, char32_t c) { return entry.first < c; });
    return it != table_.end() && it->first == cp ? &it->second : nullptr;
  }

 private:
  std::vector<std::pair<char32_t, std::string>> table_;  // by code point
};

// Step 4: the code page text for one character that has no byte.
std::string OneCharacter(char32_t cp, Cp437Mode mode) {
  static const Spelled contact(Cp437Mode::kContact);
  static const Spelled exact(Cp437Mode::kExact);
  if (const std::string* s = (mode == Cp437Mode::kExact ? exact : contact).Find(cp)) return *s;
  return OneCharacterOnce(cp, mode);
}

void AddSubstitution(std::vector<Substitution>* subs, Substitution s) {
  if (std::find(subs->begin(), subs->end(), s) == subs->end()) subs->push_back(std::move(s));
}

// Step 3: a word of another script, written whole; false when the transliterator leaves
// something outside the code page (the word then goes character by character).
bool WholeWord(std::u32string_view word, Cp437Mode mode, std::string* out) {
  std::u32string given = Transliterate(TheIcu().to_latin.get(), word);
  if (given == word) return false;
  // Arabic ʿayn and hamza come out as the modifier letters ʿ and ʾ, which the code page lacks:
  // as names are commonly spelled, they are left out at the start of a word ("Ali", "Abd") and
  // written as an apostrophe inside one ("Sa'id").
  std::u32string latin;
  for (char32_t cp : given) {
    if (cp == 0x02BF || cp == 0x02BE) {
      if (!latin.empty()) latin.push_back('\'');
    } else {
      latin.push_back(cp);
    }
  }
  // Scripts without capitals (Han, kana, Hangul, Arabic, Hebrew, ...) come out in small letters,
  // and so does Georgian, written without capitals; a name reads as one with capitals
  // ("김민준" -> "Gimminjun", not "gimminjun"; "გიორგი" -> "Giorgi").
  bool capitals = std::any_of(word.begin(), word.end(), [](char32_t cp) {
    UErrorCode status = U_ZERO_ERROR;
    auto c = static_cast<UChar32>(cp);
    return u_hasBinaryProperty(c, UCHAR_CASED) &&
           !(uscript_getScript(c, &status) == USCRIPT_GEORGIAN && u_islower(c));
  });
  if (!capitals) latin = Transliterate(TheIcu().title.get(), latin);
  return AppendBytes(latin, mode, out);
}

}  // namespace

Cp437Text ToCp437(std::string_view utf8, Cp437Mode mode) {
  Cp437Text result;
  if (IsAscii(utf8)) {
    // Printable ASCII is its own code page text; only the controls need a look.
    bool plain =
        std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (plain) {
      result.bytes = std::string(utf8);
      return result;
    }
  }
  std::u32string text = DecodeUtf8(utf8);
  // Below U+0300 (before the combining accents) every text is in NFC already.
  bool composed = std::all_of(text.begin(), text.end(), [](char32_t cp) { return cp < 0x300; });
  if (const icu::Normalizer2* nfc = TheIcu().nfc; nfc != nullptr && !composed) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString given = ToUnicode(text);
    if (!nfc->isNormalized(given, status) && U_SUCCESS(status)) {
      icu::UnicodeString normalized = nfc->normalize(given, status);
      if (U_SUCCESS(status)) text = FromUnicode(normalized);
    }
  }
  auto note = [&result](std::u32string_view from, std::string_view written) {
    AddSubstitution(&result.substitutions, {EncodeUtf8(from), FromCp437(written)});
  };
  size_t i = 0;
  while (i < text.size()) {
    if (!IsWordCharacter(text[i])) {
      if (!AppendBytes(std::u32string_view(text).substr(i, 1), mode, &result.bytes)) {
        std::string written = OneCharacter(text[i], mode);
        result.bytes += written;
        note(std::u32string_view(text).substr(i, 1), written);
      }
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && IsWordCharacter(text[end])) ++end;
    std::u32string_view word = std::u32string_view(text).substr(i, end - i);
    i = end;
    if (AppendBytes(word, mode, &result.bytes)) continue;
    bool foreign = !std::all_of(word.begin(), word.end(), IsLatinLike);
    std::string written;
    if (foreign && WholeWord(word, mode, &written)) {
      result.bytes += written;
      note(word, written);
      continue;
    }
    // A Latin word keeps every letter the code page has ("Łódź" -> "Lódz").
    for (size_t k = 0; k < word.size(); ++k) {
      std::u32string_view one = word.substr(k, 1);
      if (AppendBytes(one, mode, &result.bytes)) continue;
      written = OneCharacter(word[k], mode);
      // A capital spelled with two letters is one capital and small letters in a word written
      // in small letters: "Þóra" -> "Thóra", "Œuvre" -> "Oeuvre" (but "ÞÓRA" -> "THÓRA").
      if (written.size() > 1 && k + 1 < word.size() &&
          u_islower(static_cast<UChar32>(word[k + 1])) &&
          std::all_of(written.begin(), written.end(),
                      [](char c) { return c >= 'A' && c <= 'Z'; })) {
        for (size_t w = 1; w < written.size(); ++w)
          written[w] = static_cast<char>(written[w] - 'A' + 'a');
      }
      result.bytes += written;
      note(one, written);
    }
  }
  return result;
}

std::string FromCp437(std::string_view bytes) { return platform::Cp437StringToUtf8(bytes); }

std::u32string FoldForSearch(std::u32string_view text) {
  // Record text is code page 437 glyphs: their folds are worked out once. The fold of a text is
  // that of its characters one by one (an accent on its own folds to nothing).
  struct GlyphFolds {
    std::array<std::u32string, 256> by_byte;
    GlyphFolds() {
      for (int b = 0; b < 256; ++b) {
        char32_t glyph = platform::Cp437ToUnicode(static_cast<uint8_t>(b));
        by_byte[b] = Transliterate(TheIcu().fold.get(), std::u32string(1, glyph));
      }
    }
  };
  static const GlyphFolds folds;
  std::u32string out;
  out.reserve(text.size());
  for (char32_t cp : text) {
    if (cp < 0x80) {
      out.push_back(cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp);
    } else if (int byte = platform::UnicodeToCp437(cp); byte >= 0) {
      out += folds.by_byte[byte];
    } else {
      out += Transliterate(TheIcu().fold.get(), std::u32string(1, cp));
    }
  }
  return out;
}

void AppendFoldedCp437(std::string_view cp437, std::u32string* out) {
  static const std::array<std::u32string, 256> kFolded = [] {
    std::array<std::u32string, 256> table;
    for (int b = 0; b < 256; ++b) {
      table[static_cast<size_t>(b)] =
          FoldForSearch(std::u32string(1, platform::Cp437ToUnicode(static_cast<uint8_t>(b))));
    }
    return table;
  }();
  for (char c : cp437) {
    const std::u32string& folded = kFolded[static_cast<uint8_t>(c)];
    if (folded.size() == 1) {
      out->push_back(folded[0]);
    } else {
      out->append(folded);
    }
  }
}

}  // namespace rollbook::tools
