/*
 * Turns the fixed-width code page 437 fields and memo of a stored record into UTF-8 strings, and
 * writes dates as digits. Text takes one path: view the field, trim its trailing blanks, append
 * the glyphs of the bytes that remain.
 */
#include "tools/contacts/book_record.h"

#include "tools/text/byte_forms.h"

namespace rollbook::tools {

std::vector<std::string> MemoLinesUtf8(const store::Memo& memo) {
  std::vector<std::string> lines;
  for (int n = 1; n <= store::kMemoLines; ++n) {
    // A blank line gets its entry too, so a gap between two lines survives; the loop below drops
    // only the blank lines at the end.
    lines.emplace_back();
    Cp437Glyphs().Append(store::TrimRight(store::View(store::MemoLine(memo, n))), &lines.back());
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

template <size_t N>
std::string FieldUtf8(const store::Text<N>& field) {
  std::string utf8;
  Cp437Glyphs().Append(store::TrimRight(store::View(field)), &utf8);
  return utf8;
}

// The template's body is visible only in this file, so a field width used elsewhere needs its
// instantiation here or fails to link.
template std::string FieldUtf8(const store::Text<7>&);
template std::string FieldUtf8(const store::Text<13>&);
template std::string FieldUtf8(const store::Text<15>&);
template std::string FieldUtf8(const store::Text<30>&);

std::string SortName(const store::AddressRecord& record) {
  std::string last = FieldUtf8(record.LNAME), first = FieldUtf8(record.FNAME);
  return last.empty() ? first : first.empty() ? last : last + ", " + first;
}

std::string FullName(const store::AddressRecord& record) {
  std::string last = FieldUtf8(record.LNAME), first = FieldUtf8(record.FNAME);
  return first.empty() ? last : last.empty() ? first : first + " " + last;
}

void AppendDate(const platform::Date& date, char separator, std::string* out) {
  char text[10];
  size_t n = 0;
  // Fills from the last digit back: 7 in width 2 gives "07".
  auto digits = [&text, &n](int value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10)
      text[n + static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
    n += static_cast<size_t>(width);
  };
  digits(date.year, 4);
  if (separator != 0) text[n++] = separator;
  digits(date.month, 2);
  if (separator != 0) text[n++] = separator;
  digits(date.day, 2);
  out->append(text, n);
}

}  // namespace rollbook::tools
