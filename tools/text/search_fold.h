// The search fold (FoldForSearch) of code page 437 bytes through one table, for searching the
// stored bytes of records without decoding them: every byte's fold is written in a one-byte
// alphabet, so that a stored text folds byte by byte into bytes and a folded query is found in it
// as bytes.
//
// The alphabet: a folded character below U+0080 is its own byte; each other character that the
// folds of the 256 bytes hold takes a byte from 0x80 up, in the order of the bytes. One byte that
// no fold holds is kept as a separator: lines folded one after another with it between them hold
// the query only where one of the lines does.
#ifndef ROLLBOOK_TOOLS_TEXT_SEARCH_FOLD_H_
#define ROLLBOOK_TOOLS_TEXT_SEARCH_FOLD_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rollbook::tools {

class SearchFold {
 public:
  // The longest fold of one byte, in alphabet bytes (checked when the table is made).
  static constexpr size_t kMaxFold = 8;

  // The table of the search fold of the 256 bytes.
  static const SearchFold& Get();

  // FoldForSearch of `text`, the characters of the code page folded from the table: the
  // transliterator is started only for a character outside it.
  std::u32string FoldText(std::u32string_view text) const;

  // The fold of `cp437` written at `out`; returns the end. REQUIRES: room for kMaxFold bytes per
  // byte of `cp437` (bytes past the returned end may be written).
  uint8_t* Append(std::string_view cp437, uint8_t* out) const {
    for (char c : cp437) {
      const Entry& e = entries_[static_cast<uint8_t>(c)];
      std::copy(e.bytes.begin(), e.bytes.end(), out);
      out += e.length;
    }
    return out;
  }
  // The fold of one byte, in alphabet bytes.
  std::string_view Of(uint8_t byte) const {
    const Entry& e = entries_[byte];
    return std::string_view(reinterpret_cast<const char*>(e.bytes.data()), e.length);
  }
  // Folded text in the alphabet; nullopt when it holds a character that no byte folds to (no
  // stored text can hold it).
  std::optional<std::string> Encode(std::u32string_view folded) const;
  // Alphabet bytes back into the folded characters.
  std::u32string Decode(std::string_view bytes) const;
  uint8_t separator() const { return separator_; }

 private:
  SearchFold();
  struct Entry {
    std::array<uint8_t, kMaxFold> bytes{};
    uint8_t length = 0;
  };
  std::array<Entry, 256> entries_;
  std::array<char32_t, 256> characters_{};  // of every alphabet byte; 0 past the used ones
  std::array<bool, 256> used_{};
  uint8_t separator_ = 0;
};

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_TEXT_SEARCH_FOLD_H_
