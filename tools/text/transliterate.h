// Unicode text into the PC character set (code page 437) and back, for contacts that come from
// and go to other programs.
//
// Into code page 437, in this order (normalization and transliteration are ICU's):
//   1. NFC: a letter followed by a combining accent becomes the precomposed letter
//      ("e" U+0301 -> "é"), for every script.
//   2. A character with a glyph in code page 437 becomes that byte. The glyphs of the control
//      range (0x01-0x1F: smiling face, bullet, section sign, arrows, ...) stand for their bytes
//      only in exact mode (the lossless JSON form); elsewhere they are transliterated like any
//      character the code page lacks, so that a contact never puts a printer control (carriage
//      return, form feed, bell) into a record.
//   3. A word (letters, digits and marks) of another script than Latin that the code page cannot
//      hold whole is transliterated whole into ASCII Latin ("Иванов" -> "Ivanov",
//      "Παπαδόπουλος" -> "Papadopoulos", not a mix of the few Greek letters the code page has and
//      "?"), through ICU's "Russian-Latin/BGN; Greek-Latin/UNGEGN; Any-Latin; Latin-ASCII"; a
//      word of a script without capitals (Han, kana, Hangul, Arabic, ...) or in Georgian is
//      given them ("王小明" -> "Wang Xiao Ming", "გიორგი" -> "Giorgi"). Arabic ʿayn and hamza are
//      left out at the start of a word and written "'" inside one ("علي" -> "Ly",
//      "سعيد" -> "S'yd"); BGN's middle dot ("det·stva") is left out.
//   4. Any other character the code page lacks, one at a time: a format character (soft hyphen,
//      zero-width space, direction marks) is dropped, an accent that composes with nothing is
//      dropped, a blank or line break becomes a blank; otherwise the same transliterator decides
//      ("À" -> "A", "ł" -> "l", "ễ" -> "e", "’" -> "'", "–" -> "-", "…" -> "...",
//      "©" -> "(C)"; a capital spelled with two letters before a small letter is a capital and a
//      small letter: "Þóra" -> "Thóra"), then, for what it leaves outside the code page, the short table in
//      transliterate.cc (€ -> EUR, ™ -> TM, and the control-range glyphs: • -> *, § -> S ...).
//      Anything else becomes "?".
//   Every step 3 and 4 change is listed as a substitution, for the import report: a word as a
//   whole, a character on its own.
#ifndef ROLLBOOK_TOOLS_TEXT_TRANSLITERATE_H_
#define ROLLBOOK_TOOLS_TEXT_TRANSLITERATE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rollbook::tools {

// One substitution: the character as given (UTF-8) and what was written for it (UTF-8 of the
// code page 437 result).
struct Substitution {
  std::string from;
  std::string to;
  friend bool operator==(const Substitution&, const Substitution&) = default;
};

struct Cp437Text {
  std::string bytes;                        // code page 437
  std::vector<Substitution> substitutions;  // distinct ones, in order of first appearance
};

enum class Cp437Mode {
  kContact,  // glyphs of the control range are transliterated (step 2 above)
  kExact,    // every glyph of the code page stands for its byte; "\u0000" is byte 0x00
};

// UTF-8 text (malformed sequences become "?") into code page 437.
Cp437Text ToCp437(std::string_view utf8, Cp437Mode mode = Cp437Mode::kContact);

// Code page 437 bytes into UTF-8 through the glyph table.
std::string FromCp437(std::string_view bytes);

// The text folded for searching: accents removed, Latin letters spelled in ASCII, every letter in
// lower case ("Émile" -> "emile", "Straße" -> "strasse").
std::u32string FoldForSearch(std::u32string_view text);

// Appends FoldForSearch of a code page 437 text, byte by byte from a table of the 256 folded
// bytes: the code page has no combining marks, so each of its characters folds on its own.
void AppendFoldedCp437(std::string_view cp437, std::u32string* out);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_TEXT_TRANSLITERATE_H_
