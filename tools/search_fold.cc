/*
 * Builds, once per process, a table that folds each code page 437 byte into a short run of
 * one-byte codes, so folded text can be handled as plain bytes. Codes below 0x80 stand for
 * themselves; those from 0x80 up go to other characters in order of first appearance. Encode and
 * Decode translate between characters and codes.
 */
#include "tools/search_fold.h"

#include <stdexcept>

#include "tools/transliterate.h"

namespace rollbook::tools {

const SearchFold& SearchFold::Get() {
  static const SearchFold table;
  return table;
}

SearchFold::SearchFold() {
  for (int c = 0; c < 0x80; ++c) characters_[static_cast<size_t>(c)] = static_cast<char32_t>(c);
  int next = 0x80;
  std::u32string folded;
  for (int b = 0; b < 256; ++b) {
    folded.clear();
    const char byte = static_cast<char>(b);
    AppendFoldedCp437(std::string_view(&byte, 1), &folded);
    if (folded.size() > kMaxFold) throw std::logic_error("a byte folds to too long a text");
    Entry& e = entries_[static_cast<size_t>(b)];
    e.length = static_cast<uint8_t>(folded.size());
    for (size_t i = 0; i < folded.size(); ++i) {
      int code = folded[i] < 0x80 ? static_cast<int>(folded[i]) : -1;
      // A character met before keeps its code, so equal characters have equal codes in every fold.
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
  // The separator is the highest code no fold uses, so it cannot occur inside folded text.
  int separator = 0xFF;
  while (separator >= 0 && used_[static_cast<size_t>(separator)]) --separator;
  if (separator < 0) throw std::logic_error("every byte is in the folds");
  separator_ = static_cast<uint8_t>(separator);
}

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
    // No byte folds to this character, so no folded text can contain it.
    if (code < 0) return std::nullopt;
    out.push_back(static_cast<char>(code));
  }
  return out;
}

std::u32string SearchFold::Decode(std::string_view bytes) const {
  std::u32string out;
  for (char b : bytes) out.push_back(characters_[static_cast<uint8_t>(b)]);
  return out;
}

}  // namespace rollbook::tools
