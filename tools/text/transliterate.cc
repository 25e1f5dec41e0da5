#include "tools/text/transliterate.h"

#include <algorithm>
#include <array>
#include <memory>

#include "platform/cp437.h"
#include "tools/text/glyph_folds.h"
#include "tools/text/unicode_services.h"
#include "tools/text/utf8.h"

namespace rollbook::tools {
namespace {

std::u32string Transliterate(Transform transform, std::u32string_view text) {
  return Unicode().Apply(transform, text);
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

// The character properties, answered here for ASCII (and, for marks, below the combining accents
// at U+0300, where there are none) so that plain text never loads the Unicode module.
bool IsAsciiLetter(char32_t cp) { return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'); }

bool IsMark(char32_t cp) { return cp >= 0x300 && Unicode().IsMark(cp); }

bool IsFormat(char32_t cp) { return cp >= 0x80 && Unicode().IsFormat(cp); }

bool IsWhiteSpace(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  return Unicode().IsWhiteSpace(cp);
}

bool IsWordCharacter(char32_t cp) {
  if (cp < 0x80) return IsAsciiLetter(cp) || (cp >= '0' && cp <= '9');
  return Unicode().IsAlnum(cp) || IsMark(cp);
}

bool IsCased(char32_t cp) { return cp < 0x80 ? IsAsciiLetter(cp) : Unicode().IsCased(cp); }

bool IsLower(char32_t cp) { return cp < 0x80 ? cp >= 'a' && cp <= 'z' : Unicode().IsLower(cp); }

bool IsGeorgian(char32_t cp) { return cp >= 0x80 && Unicode().IsGeorgian(cp); }

// Latin, or shared by every script (digits, marks).
bool IsLatinLike(char32_t cp) { return cp < 0x80 || Unicode().IsLatinLike(cp); }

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
  if (IsFormat(cp) || IsMark(cp)) return "";
  if (IsWhiteSpace(cp)) return " ";
  std::string written;
  if (cp != kInvalidCodePoint) {
    std::u32string latin = Transliterate(Transform::kToLatin, std::u32string(1, cp));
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
  if (cp < 0x80) return OneCharacterOnce(cp, mode);  // no ASCII character is in the blocks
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
  std::u32string given = Transliterate(Transform::kToLatin, word);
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
    return IsCased(cp) && !(IsGeorgian(cp) && IsLower(cp));
  });
  if (!capitals) latin = Transliterate(Transform::kTitle, latin);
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
  if (std::u32string normalized; !composed && Unicode().Normalize(text, &normalized)) {
    text = std::move(normalized);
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
      if (written.size() > 1 && k + 1 < word.size() && IsLower(word[k + 1]) &&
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
  // Record text is code page 437 glyphs: their folds are in a table. The fold of a text is
  // that of its characters one by one (an accent on its own folds to nothing).
  std::u32string out;
  out.reserve(text.size());
  for (char32_t cp : text) {
    if (cp < 0x80) {
      out.push_back(cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp);
    } else if (int byte = platform::UnicodeToCp437(cp); byte >= 0) {
      out += kGlyphFolds[static_cast<size_t>(byte)];
    } else {
      out += Transliterate(Transform::kFold, std::u32string(1, cp));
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
