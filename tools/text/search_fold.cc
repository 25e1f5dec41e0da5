/*
 * Folds code page 437 text for searching by table lookup, and maps the folded characters to a
 * private one-byte alphabet in which stored text and queries can be compared as bytes. The
 * constructor derives that alphabet from kFolds when Get is first called, and nothing changes it
 * afterwards. A query goes through FoldText and then Encode; stored bytes go through Append, which
 * copies the entries built here. Both sides must use the same table, since the codes from 0x80 up
 * have a meaning only within it.
 */
#include "tools/text/search_fold.h"

#include <stdexcept>

#include "platform/cp437.h"
#include "tools/text/transliterate.h"

namespace rollbook::tools {
namespace {

// FoldForSearch of the glyph of every byte, written out so that a search of stored text needs no
// transliterator (search_fold_test holds it equal to the fold, byte by byte). Eight bytes a line,
// from byte 0x00.
constexpr std::u32string_view kFolds[256] = {
    U" ",      U"\u263A", U"\u263B", U"\u2665", U"\u2666", U"\u2663", U"\u2660", U"\u2022",
    U"\u25D8", U"\u25CB", U"\u25D9", U"\u2642", U"\u2640", U"\u266A", U"\u266B", U"\u263C",
    U"\u25BA", U"\u25C4", U"\u2195", U"!!",     U"\u00B6", U"\u00A7", U"\u25AC", U"\u21A8",
    U"\u2191", U"\u2193", U"->",     U"<-",     U"\u221F", U"<->",    U"\u25B2", U"\u25BC",
    U" ",      U"!",      U"\"",     U"#",      U"$",      U"%",      U"&",      U"'",
    U"(",      U")",      U"*",      U"+",      U",",      U"-",      U".",      U"/",
    U"0",      U"1",      U"2",      U"3",      U"4",      U"5",      U"6",      U"7",
    U"8",      U"9",      U":",      U";",      U"<",      U"=",      U">",      U"?",
    U"@",      U"a",      U"b",      U"c",      U"d",      U"e",      U"f",      U"g",
    U"h",      U"i",      U"j",      U"k",      U"l",      U"m",      U"n",      U"o",
    U"p",      U"q",      U"r",      U"s",      U"t",      U"u",      U"v",      U"w",
    U"x",      U"y",      U"z",      U"[",      U"\\",     U"]",      U"^",      U"_",
    U"`",      U"a",      U"b",      U"c",      U"d",      U"e",      U"f",      U"g",
    U"h",      U"i",      U"j",      U"k",      U"l",      U"m",      U"n",      U"o",
    U"p",      U"q",      U"r",      U"s",      U"t",      U"u",      U"v",      U"w",
    U"x",      U"y",      U"z",      U"{",      U"|",      U"}",      U"~",      U"\u2302",
    U"c",      U"u",      U"e",      U"a",      U"a",      U"a",      U"a",      U"c",
    U"e",      U"e",      U"e",      U"i",      U"i",      U"i",      U"a",      U"a",
    U"e",      U"ae",     U"ae",     U"o",      U"o",      U"o",      U"u",      U"u",
    U"y",      U"o",      U"u",      U"\u00A2", U"\u00A3", U"\u00A5", U"pts",    U"f",
    U"a",      U"i",      U"o",      U"u",      U"n",      U"n",      U"\u00AA", U"\u00BA",
    U"?",      U"\u2310", U"\u00AC", U" 1/2",   U" 1/4",   U"!",      U"<<",     U">>",
    U"\u2591", U"\u2592", U"\u2593", U"\u2502", U"\u2524", U"\u2561", U"\u2562", U"\u2556",
    U"\u2555", U"\u2563", U"\u2551", U"\u2557", U"\u255D", U"\u255C", U"\u255B", U"\u2510",
    U"\u2514", U"\u2534", U"\u252C", U"\u251C", U"\u2500", U"\u253C", U"\u255E", U"\u255F",
    U"\u255A", U"\u2554", U"\u2569", U"\u2566", U"\u2560", U"\u2550", U"\u256C", U"\u2567",
    U"\u2568", U"\u2564", U"\u2565", U"\u2559", U"\u2558", U"\u2552", U"\u2553", U"\u256B",
    U"\u256A", U"\u2518", U"\u250C", U"\u2588", U"\u2584", U"\u258C", U"\u2590", U"\u2580",
    U"\u03B1", U"ss",     U"\u03B3", U"\u03C0", U"\u03C3", U"\u03C3", U"\u00B5", U"\u03C4",
    U"\u03C6", U"\u03B8", U"\u03C9", U"\u03B4", U"\u221E", U"\u03C6", U"\u03B5", U"\u2229",
    U"\u2261", U"+/-",    U"\u2265", U"\u2264", U"\u2320", U"\u2321", U"/",      U"\u2248",
    U"\u00B0", U"\u2219", U"\u00B7", U"\u221A", U"\u207F", U"\u00B2", U"\u25A0", U" ",
};

}  // namespace

// The language runs the initialization once even when threads race to the first call. Should the
// constructor throw, the exception reaches the caller and the next call tries again.
const SearchFold& SearchFold::Get() {
  static const SearchFold table;
  return table;
}

SearchFold::SearchFold() {
  // Every ASCII code stands for itself here, even those no fold holds, such as the capitals; used_
  // tells the two kinds apart.
  for (int c = 0; c < 0x80; ++c) characters_[static_cast<size_t>(c)] = static_cast<char32_t>(c);
  int next = 0x80;
  for (int b = 0; b < 256; ++b) {
    const std::u32string_view folded = kFolds[b];
    // Checked before the copy below, because an entry has room for only kMaxFold codes. The length
    // counts characters, and each becomes one code: " 1/2" takes four.
    if (folded.size() > kMaxFold) throw std::logic_error("a byte folds to too long a text");
    Entry& e = entries_[static_cast<size_t>(b)];
    e.length = static_cast<uint8_t>(folded.size());
    for (size_t i = 0; i < folded.size(); ++i) {
      // An ASCII character is its own code; -1 means one has still to be found or handed out. Byte
      // 0x01 folds to U+263A and receives 0x80, byte 0x02 receives 0x81. Bytes 0xE4 and 0xE5 both
      // fold to U+03C3, so the second finds the code of the first, and either byte matches the
      // same query.
      int code = folded[i] < 0x80 ? static_cast<int>(folded[i]) : -1;
      for (int k = 0x80; k < next && code < 0; ++k) {
        if (characters_[static_cast<size_t>(k)] == folded[i]) code = k;
      }
      if (code < 0) {
        if (next > 0xFF) throw std::logic_error("the byte folds hold too many characters");
        code = next++;
        characters_[static_cast<size_t>(code)] = folded[i];
      }
      e.bytes[i] = static_cast<uint8_t>(code);
      used_[static_cast<size_t>(code)] = true;
    }
  }
  // Searched from the top because codes are handed out upwards from 0x80; with this table they end
  // before 0xFF, which becomes the separator.
  int separator = 0xFF;
  while (separator >= 0 && used_[static_cast<size_t>(separator)]) --separator;
  if (separator < 0) throw std::logic_error("every byte is in the folds");
  separator_ = static_cast<uint8_t>(separator);
}

// Expects text that is already folded: a capital "A" is in no fold and gives nullopt, whereas "a"
// gives its own byte. Empty text gives an empty string, not nullopt. The separator is never
// produced, so an encoded query cannot match across two lines.
std::optional<std::string> SearchFold::Encode(std::u32string_view folded) const {
  std::string out;
  out.reserve(folded.size());
  for (char32_t c : folded) {
    int code = -1;
    if (c < 0x80) {
      if (used_[c]) code = static_cast<int>(c);
    } else {
      for (int k = 0x80; k < 256 && code < 0; ++k) {
        if (used_[static_cast<size_t>(k)] && characters_[static_cast<size_t>(k)] == c) code = k;
      }
    }
    if (code < 0) return std::nullopt;
    out.push_back(static_cast<char>(code));
  }
  return out;
}

std::u32string SearchFold::FoldText(std::u32string_view text) const {
  std::u32string out;
  out.reserve(text.size());
  for (char32_t cp : text) {
    if (cp < 0x80) {
      // These are characters, not bytes: U+000A stays U+000A, while kFolds[0x0A] is the fold of
      // the glyph U+25D9.
      out.push_back(cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp);
    } else if (int byte = platform::UnicodeToCp437(cp);
               byte >= 0 && platform::Cp437ToUnicode(static_cast<uint8_t>(byte)) == cp) {
      // Reached only when the byte maps back to the same character. The entry is the fold of the
      // byte's glyph, so it would be wrong for a different character that merely shares the byte.
      out += kFolds[byte];
    } else {
      out += FoldForSearch(std::u32string_view(&cp, 1));
    }
  }
  return out;
}

// Gives back the folded text, not the original: byte 0xAB folds to " 1/2" and decodes as those
// four characters. Codes from 0x80 up that were never handed out, the separator among them, come
// out as U+0000.
std::u32string SearchFold::Decode(std::string_view bytes) const {
  std::u32string out;
  for (char b : bytes) out.push_back(characters_[static_cast<uint8_t>(b)]);
  return out;
}

}  // namespace rollbook::tools
