// Unicode text into the PC character set (code page 437) and back, for contacts that come from
// and go to other programs.
//
// Into code page 437, in this order:
//   1. Composition (NFC for the Latin letters): a letter followed by a combining accent becomes
//      the precomposed letter ("e" U+0301 -> "é").
//   2. A character with a glyph in code page 437 becomes that byte. The glyphs of the control
//      range (0x01-0x1F: smiling face, bullet, section sign, arrows, ...) stand for their bytes
//      only in exact mode (the lossless JSON form); elsewhere they are transliterated like any
//      character the code page lacks, so that a contact never puts a printer control (carriage
//      return, form feed, bell) into a record.
//   3. Otherwise the transliteration table below: an accented Latin letter the code page lacks
//      becomes its base letter ("À" -> "A", "ł" -> "l"), typographic punctuation its ASCII form
//      (‘ ’ -> ', “ ” -> ", – — -> -, … -> ...), and a few signs their usual letters
//      (€ -> EUR, œ -> oe, Œ -> OE, ß stays ß, ™ -> TM, © -> (C)). Tabs and line breaks inside a
//      one-line field become a blank. Anything else becomes "?".
//   Every step 3 change is listed as a substitution, for the import report.
#ifndef ROLLBOOK_TOOLS_TRANSLITERATE_H_
#define ROLLBOOK_TOOLS_TRANSLITERATE_H_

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

// Applies step 1 only.
std::u32string ComposeLatin(std::u32string_view text);

// The text folded for searching: accents removed, letters in lower case ("Émile" -> "emile").
std::u32string FoldForSearch(std::u32string_view text);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_TRANSLITERATE_H_
