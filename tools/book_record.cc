/*
 * Turns the store's fixed-width text into UTF-8 strings. Trimming comes before FromCp437, so it
 * works on the stored bytes.
 */
#include "tools/book_record.h"

#include "tools/transliterate.h"

namespace rollbook::tools {

std::vector<std::string> MemoLinesUtf8(const store::Memo& memo) {
  std::vector<std::string> lines;
  for (int n = 1; n <= store::kMemoLines; ++n) {
    lines.push_back(FromCp437(store::TrimRight(store::View(store::MemoLine(memo, n)))));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Only trailing blank lines are gone; inner ones stay, so lines[i] is still memo line i + 1.
  return lines;
}

template <size_t N>
std::string FieldUtf8(const store::Text<N>& field) {
  return FromCp437(store::TrimRight(store::View(field)));
}

// The template's body is in this file, so a field width used elsewhere needs its own instantiation
// here to link.
template std::string FieldUtf8(const store::Text<7>&);
template std::string FieldUtf8(const store::Text<13>&);
template std::string FieldUtf8(const store::Text<15>&);
template std::string FieldUtf8(const store::Text<30>&);

}  // namespace rollbook::tools
