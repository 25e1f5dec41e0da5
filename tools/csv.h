// CSV contact files (RFC 4180 quoting, UTF-8): writing in the Google Contacts layout, reading the
// Google, Outlook and Thunderbird layouts, told apart by their header line.
//
// Written columns: Name, Given Name, Family Name, Birthday (YYYY-MM-DD), Notes (the memo's lines
// joined by line breaks), Phone 1 - Type, Phone 1 - Value, Address 1 - Type, Address 1 - Formatted,
// Address 1 - Street, Address 1 - City (the city and province), Address 1 - Postal Code,
// Custom Field 1 - Type ("Misc"), Custom Field 1 - Value (the free line). CRLF line ends.
//
// Read: the layout's name, organisation, phone (with its type), address (the home address, else
// the first one given), birthday and notes columns; a Google custom field of type "Misc" is the
// free line. Google's cells of several values ("a ::: b") are split, one value each. A formatted
// copy ("Address 1 - Formatted", "File As", "Name" beside the given and family names) is taken
// when every word of it is in the other cells. Every other non-empty cell (categories, groups,
// labels, e-mail, an address not kept, a type without its value) is listed as dropped, whole. A
// file that is not UTF-8 is read as Windows-1252; a header without commas but with semicolons is
// read with semicolons.
#ifndef ROLLBOOK_TOOLS_CSV_H_
#define ROLLBOOK_TOOLS_CSV_H_

#include <string>
#include <string_view>
#include <vector>

#include "tools/book_record.h"
#include "tools/contact.h"

namespace rollbook::tools {

enum class CsvLayout { kUnknown, kGoogle, kOutlook, kThunderbird };

std::string_view CsvLayoutName(CsvLayout layout);

// The rows of `text` (UTF-8), each a list of fields.
std::vector<std::vector<std::string>> ParseCsv(std::string_view text, char separator = ',');

// One row with CRLF; fields with a separator, a quote or a line break are quoted.
std::string CsvRow(const std::vector<std::string>& fields);

CsvLayout DetectCsvLayout(const std::vector<std::string>& header);

std::string WriteGoogleCsvHeader();
std::string WriteGoogleCsvRow(const BookRecord& record);
// The same row appended to `out`.
void AppendGoogleCsvRow(const BookRecord& record, std::string* out);

struct CsvContacts {
  CsvLayout layout = CsvLayout::kUnknown;  // kUnknown: the header was not recognised
  std::vector<Contact> contacts;
};
CsvContacts ReadCsvContacts(std::string_view text);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_CSV_H_
