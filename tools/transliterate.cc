/*
 * Converts text between Unicode and code page 437 and folds it for searching. ToCp437 and
 * FoldForSearch both begin with ComposeLatin, so a letter with a separate accent and its
 * precomposed form take the same path from there on. Both then draw on two fixed sources: a table
 * of accented letters, read in one direction to compose and in the other to find the base letter,
 * and a list of ASCII spellings for other characters. ToCp437 also records what it had to replace,
 * while FoldForSearch leaves no trace of its changes.
 */
#include "tools/transliterate.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "platform/cp437.h"
#include "tools/utf8.h"

namespace rollbook::tools {
namespace {

// Combining accents of the decomposition table.
constexpr char32_t kGrave = 0x300, kAcute = 0x301, kCircumflex = 0x302, kTilde = 0x303,
                   kMacron = 0x304, kBreve = 0x306, kDotAbove = 0x307, kDiaeresis = 0x308,
                   kRing = 0x30A, kDoubleAcute = 0x30B, kCaron = 0x30C, kCedilla = 0x327,
                   kOgonek = 0x328;

struct Decomposition {
  char32_t composed;
  char32_t base;
  char32_t accent;
};

// Capital letters with their accent; the small letter follows at the given distance with the
// small base letter (Latin-1 +0x20, Latin Extended-A +1).
struct CapitalEntry {
  char32_t capital;
  char base;
  char32_t accent;
};

// Only capitals whose small letter lies exactly 0x20 higher belong here, since the table's
// constructor derives the small one from that distance. U+00FF fails the rule, its capital being
// U+0178, and so stands in kSingles.
constexpr CapitalEntry kLatin1Capitals[] = {
    {0xC0, 'A', kGrave},      {0xC1, 'A', kAcute},      {0xC2, 'A', kCircumflex},
    {0xC3, 'A', kTilde},      {0xC4, 'A', kDiaeresis},  {0xC5, 'A', kRing},
    {0xC7, 'C', kCedilla},    {0xC8, 'E', kGrave},      {0xC9, 'E', kAcute},
    {0xCA, 'E', kCircumflex}, {0xCB, 'E', kDiaeresis},  {0xCC, 'I', kGrave},
    {0xCD, 'I', kAcute},      {0xCE, 'I', kCircumflex}, {0xCF, 'I', kDiaeresis},
    {0xD1, 'N', kTilde},      {0xD2, 'O', kGrave},      {0xD3, 'O', kAcute},
    {0xD4, 'O', kCircumflex}, {0xD5, 'O', kTilde},      {0xD6, 'O', kDiaeresis},
    {0xD9, 'U', kGrave},      {0xDA, 'U', kAcute},      {0xDB, 'U', kCircumflex},
    {0xDC, 'U', kDiaeresis},  {0xDD, 'Y', kAcute},
};

// Each row also claims the code point after its capital. U+0130 is kept out for that reason:
// U+0131 is the dotless i, which has a spelling of its own and no accent to take off.
constexpr CapitalEntry kExtendedACapitals[] = {
    {0x100, 'A', kMacron},     {0x102, 'A', kBreve},       {0x104, 'A', kOgonek},
    {0x106, 'C', kAcute},      {0x108, 'C', kCircumflex},  {0x10A, 'C', kDotAbove},
    {0x10C, 'C', kCaron},      {0x10E, 'D', kCaron},       {0x112, 'E', kMacron},
    {0x114, 'E', kBreve},      {0x116, 'E', kDotAbove},    {0x118, 'E', kOgonek},
    {0x11A, 'E', kCaron},      {0x11C, 'G', kCircumflex},  {0x11E, 'G', kBreve},
    {0x120, 'G', kDotAbove},   {0x122, 'G', kCedilla},     {0x124, 'H', kCircumflex},
    {0x128, 'I', kTilde},      {0x12A, 'I', kMacron},      {0x12C, 'I', kBreve},
    {0x12E, 'I', kOgonek},     {0x134, 'J', kCircumflex},  {0x136, 'K', kCedilla},
    {0x139, 'L', kAcute},      {0x13B, 'L', kCedilla},     {0x13D, 'L', kCaron},
    {0x143, 'N', kAcute},      {0x145, 'N', kCedilla},     {0x147, 'N', kCaron},
    {0x14C, 'O', kMacron},     {0x14E, 'O', kBreve},       {0x150, 'O', kDoubleAcute},
    {0x154, 'R', kAcute},      {0x156, 'R', kCedilla},     {0x158, 'R', kCaron},
    {0x15A, 'S', kAcute},      {0x15C, 'S', kCircumflex},  {0x15E, 'S', kCedilla},
    {0x160, 'S', kCaron},      {0x162, 'T', kCedilla},     {0x164, 'T', kCaron},
    {0x168, 'U', kTilde},      {0x16A, 'U', kMacron},      {0x16C, 'U', kBreve},
    {0x16E, 'U', kRing},       {0x170, 'U', kDoubleAcute}, {0x172, 'U', kOgonek},
    {0x174, 'W', kCircumflex}, {0x176, 'Y', kCircumflex},  {0x179, 'Z', kAcute},
    {0x17B, 'Z', kDotAbove},   {0x17D, 'Z', kCaron},
};

// Letters that pair with no small letter in the pattern above.
constexpr Decomposition kSingles[] = {
    {0xFF, 'y', kDiaeresis},
    {0x130, 'I', kDotAbove},
    {0x178, 'Y', kDiaeresis},
};

struct DecompositionTable {
  std::vector<Decomposition> by_composed;  // sorted by composed
  DecompositionTable() {
    for (const auto& e : kLatin1Capitals) {
      by_composed.push_back({e.capital, static_cast<char32_t>(e.base), e.accent});
      // The row {0xC9, 'E', kAcute} yields 0xE9 with the base 'E' - 'A' + 'a' = 'e' and the same
      // accent.
      by_composed.push_back(
          {e.capital + 0x20, static_cast<char32_t>(e.base - 'A' + 'a'), e.accent});
    }
    for (const auto& e : kExtendedACapitals) {
      by_composed.push_back({e.capital, static_cast<char32_t>(e.base), e.accent});
      by_composed.push_back({e.capital + 1, static_cast<char32_t>(e.base - 'A' + 'a'), e.accent});
    }
    for (const auto& e : kSingles) by_composed.push_back(e);
    // Find searches by halves and needs this order. The rows arrive as 0xC0, 0xE0, 0xC1, 0xE1 and
    // so on, with the singles last, so they are not sorted as added.
    std::sort(
        by_composed.begin(), by_composed.end(),
        [](const Decomposition& a, const Decomposition& b) { return a.composed < b.composed; });
  }
  const Decomposition* Find(char32_t composed) const {
    auto it = std::lower_bound(by_composed.begin(), by_composed.end(), composed,
                               [](const Decomposition& d, char32_t cp) { return d.composed < cp; });
    return it != by_composed.end() && it->composed == composed ? &*it : nullptr;
  }
  // The table is ordered by composed letter, which does not help a search by base and accent, so
  // this walks all of it. No pair of base and accent occurs twice, so the first match is the only
  // one.
  std::optional<char32_t> Compose(char32_t base, char32_t accent) const {
    for (const auto& d : by_composed) {
      if (d.base == base && d.accent == accent) return d.composed;
    }
    return std::nullopt;
  }
};

// Built on the first call and never changed afterwards, so the pointers that Find returns stay
// good between calls.
const DecompositionTable& Table() {
  static const DecompositionTable table;
  return table;
}

// Covers the block U+0300 to U+036F only. A mark from another block, such as U+20D7, counts as an
// ordinary character and becomes "?" in ToCp437.
bool IsCombining(char32_t cp) { return cp >= 0x300 && cp <= 0x36F; }

// Characters without a decomposition and without a glyph, and the text written for them.
struct Spelling {
  char32_t cp;
  const char* ascii;
};
// The rows need no order, as SpellingOf reads them one after another. The texts must stay ASCII:
// ToCp437 appends them as code page bytes, and FoldForSearch takes each char as a code point. An
// empty text drops the character.
constexpr Spelling kSpellings[] = {
    {0x00A9, "(C)"},
    {0x00AD, ""},
    {0x00AE, "(R)"},
    {0x00B4, "'"},
    {0x00B9, "1"},
    {0x00B3, "3"},
    {0x00BE, "3/4"},
    {0x00D0, "D"},
    {0x00D7, "x"},
    {0x00D8, "O"},
    {0x00DE, "TH"},
    {0x00F0, "d"},
    {0x00F8, "o"},
    {0x00FE, "th"},
    {0x00A6, "|"},
    {0x00A8, "\""},
    {0x00AF, "-"},
    {0x00B8, ","},
    {0x0110, "D"},
    {0x0111, "d"},
    {0x0126, "H"},
    {0x0127, "h"},
    {0x0131, "i"},
    {0x0132, "IJ"},
    {0x0133, "ij"},
    {0x0138, "k"},
    {0x013F, "L"},
    {0x0140, "l"},
    {0x0141, "L"},
    {0x0142, "l"},
    {0x0149, "'n"},
    {0x014A, "N"},
    {0x014B, "n"},
    {0x0152, "OE"},
    {0x0153, "oe"},
    {0x0166, "T"},
    {0x0167, "t"},
    {0x017F, "s"},
    {0x2010, "-"},
    {0x2011, "-"},
    {0x2012, "-"},
    {0x2013, "-"},
    {0x2014, "-"},
    {0x2015, "-"},
    {0x2212, "-"},
    {0x2018, "'"},
    {0x2019, "'"},
    {0x201A, "'"},
    {0x201B, "'"},
    {0x2032, "'"},
    {0x2039, "<"},
    {0x203A, ">"},
    {0x201C, "\""},
    {0x201D, "\""},
    {0x201E, "\""},
    {0x201F, "\""},
    {0x2033, "\""},
    {0x2026, "..."},
    {0x20AC, "EUR"},
    {0x2122, "TM"},
    {0x2002, " "},
    {0x2003, " "},
    {0x2009, " "},
    {0x200A, " "},
    {0x202F, " "},
    {0x200B, ""},
    {0x2060, ""},
    {0xFEFF, ""},
    {0x02C6, "^"},
    {0x02DC, "~"},
    {0x2030, "%."},
    {0x2020, "+"},
    {0x2021, "+"},
    // Glyphs of the control range, when they may not stand for their bytes.
    {0x2022, "*"},
    {0x25CB, "o"},
    {0x00A7, "S"},
    {0x00B6, "P"},
    {0x2190, "<"},
    {0x2192, ">"},
    {0x2191, "^"},
    {0x2193, "v"},
    {0x2194, "-"},
    {0x203C, "!!"},
    {0x0009, " "},
    {0x000A, " "},
    {0x000D, " "},
};

// Null means that there is no spelling; an empty string is a spelling that writes nothing. Callers
// must test the pointer, not the text.
const char* SpellingOf(char32_t cp) {
  for (const auto& s : kSpellings) {
    if (s.cp == cp) return s.ascii;
  }
  return nullptr;
}

// Compares both fields, so a dash replaced ten times is listed once, at its first place. The
// search is linear in the number of distinct substitutions.
void AddSubstitution(std::vector<Substitution>* subs, Substitution s) {
  if (std::find(subs->begin(), subs->end(), s) == subs->end()) subs->push_back(std::move(s));
}

}  // namespace

std::u32string ComposeLatin(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (char32_t cp : text) {
    if (IsCombining(cp) && !out.empty()) {
      // The composed letter replaces the last one and is the base for the next mark. "A" U+0301
      // U+0301 becomes U+00C1 and then a loose U+0301, because the table has no second accent for
      // U+00C1. A mark that stays loose also blocks later ones, which are compared with it and not
      // with the letter.
      if (auto composed = Table().Compose(out.back(), cp)) {
        out.back() = *composed;
        continue;
      }
    }
    out.push_back(cp);
  }
  return out;
}

Cp437Text ToCp437(std::string_view utf8, Cp437Mode mode) {
  Cp437Text result;
  // A malformed byte arrives here as U+FFFD, so the substitution names that character and not the
  // byte that was given.
  std::u32string text = ComposeLatin(DecodeUtf8(utf8));
  for (char32_t cp : text) {
    if (mode == Cp437Mode::kExact && cp == 0) {
      result.bytes.push_back('\0');
      continue;
    }
    int byte = platform::UnicodeToCp437(cp);
    // In contact mode a byte below 0x20 is refused and the character goes on to the replacements:
    // the bullet U+2022 becomes "*" instead of byte 0x07.
    if (byte >= 0 && (byte >= 0x20 || mode == Cp437Mode::kExact)) {
      result.bytes.push_back(static_cast<char>(byte));
      continue;
    }
    std::string written;
    if (const char* spelled = SpellingOf(cp)) {
      written = spelled;
    } else if (const Decomposition* d = Table().Find(cp)) {
      // The base is always an ASCII letter, which the code page holds at its own value: U+00C0
      // gives 'A', 0x41.
      int base = platform::UnicodeToCp437(d->base);
      written.push_back(static_cast<char>(base));
    } else if (IsCombining(cp)) {
      written.clear();  // an accent that composes with nothing before it
    } else {
      written = "?";
    }
    result.bytes += written;
    std::string from;
    AppendUtf8(cp, &from);
    AddSubstitution(&result.substitutions, {from, FromCp437(written)});
  }
  return result;
}

std::string FromCp437(std::string_view bytes) { return platform::Cp437StringToUtf8(bytes); }

std::u32string FoldForSearch(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (char32_t cp : ComposeLatin(text)) {
    // Marks that composed are already part of their letter; those left over are dropped, so they
    // cannot keep two spellings of a name apart.
    if (IsCombining(cp)) continue;
    // The base comes before the lower-casing, which knows only A to Z: U+00C9 becomes 'E' and then
    // 'e'.
    if (const Decomposition* d = Table().Find(cp)) cp = d->base;
    if (cp >= 'A' && cp <= 'Z') cp = cp - 'A' + 'a';
    switch (cp) {  // letters of the code page with no accent to take off
      case 0xC6:
      case 0xE6:
        out += U"ae";
        continue;
      case 0xDF:
        out += U"ss";
        continue;
      default:
        break;
    }
    // The limit leaves tab and line breaks as they are, although the list has blanks for them.
    // Spellings are lowered here because the step above saw only the original character: U+0152
    // gives "OE" and then "oe". Characters with no spelling, Cyrillic letters among them, pass
    // through with their case unchanged.
    if (const char* spelled = SpellingOf(cp); spelled && cp > 0x7F) {
      for (const char* p = spelled; *p; ++p) {
        char c = *p;
        out.push_back(static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
      }
      continue;
    }
    out.push_back(cp);
  }
  return out;
}

}  // namespace rollbook::tools
