// One live record of the file set as the exporters see it: its number, the eight fields and the
// memo, in code page 437.
#ifndef ROLLBOOK_TOOLS_CONTACTS_BOOK_RECORD_H_
#define ROLLBOOK_TOOLS_CONTACTS_BOOK_RECORD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/day_number.h"
#include "store/record.h"

namespace rollbook::tools {

struct BookRecord {
  int32_t number = 0;
  store::AddressRecord record;
  store::Memo memo{};

  BookRecord() { memo.fill(' '); }
};

// The memo's lines up to the last one that is not blank, each without its trailing blanks, as
// UTF-8.
std::vector<std::string> MemoLinesUtf8(const store::Memo& memo);

// A text field without its trailing blanks, as UTF-8.
template <size_t N>
std::string FieldUtf8(const store::Text<N>& field);

// The record's names as UTF-8, either alone when the other is blank, "" when both are: as the
// listings order them ("Last, First"), and as a card's formatted name ("First Last").
std::string SortName(const store::AddressRecord& record);
std::string FullName(const store::AddressRecord& record);

// Appends the date as "YYYY-MM-DD", or as "YYYYMMDD" when `separator` is 0.
// REQUIRES: years 0 to 9999.
void AppendDate(const platform::Date& date, char separator, std::string* out);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_CONTACTS_BOOK_RECORD_H_
