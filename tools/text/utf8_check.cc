#include "tools/text/utf8_check.h"

#include <algorithm>
#include <cstdint>

#include "tools/text/utf8.h"

namespace rollbook::tools {
namespace {

// The bytes of the sequence `lead` starts by its form; 0 for a byte that cannot start one.
size_t FormLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// Whether the sequence at `i` is malformed; its length in *length. U+FFFD written out (three
// bytes) is a character like any other: only a sequence that decodes to nothing is malformed.
bool Malformed(std::string_view text, size_t i, size_t* length = nullptr) {
  size_t n = 1;
  const bool bad = DecodeUtf8At(text, i, &n) == kInvalidCodePoint && n == 1;
  if (length != nullptr) *length = n;
  return bad;
}

}  // namespace

void Utf8Check::Feed(std::string_view piece) {
  if (!valid_) return;
  if (!carry_.empty()) {
    size_t want = FormLength(static_cast<uint8_t>(carry_[0]));
    size_t take = std::min(want - carry_.size(), piece.size());
    carry_.append(piece.substr(0, take));
    piece.remove_prefix(take);
    if (carry_.size() < want) return;
    if (Malformed(carry_, 0)) valid_ = false;
    carry_.clear();
    if (!valid_) return;
  }
  size_t i = 0;
  while (i < piece.size()) {
    auto lead = static_cast<uint8_t>(piece[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t form = FormLength(lead);
    if (form > 1 && i + form > piece.size()) {
      carry_.assign(piece.substr(i));
      return;
    }
    size_t length = 1;
    if (Malformed(piece, i, &length)) {
      valid_ = false;
      return;
    }
    i += length;
  }
}

bool Utf8Check::Finish() {
  if (!carry_.empty()) valid_ = false;  // a sequence cut by the end of the text
  carry_.clear();
  return valid_;
}

}  // namespace rollbook::tools
