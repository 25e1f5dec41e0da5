// The contact forms of a whole text at once, for tests and fuzz targets: the tool reads and
// writes them in pieces (csv.h, json.h), and these gather the pieces into one text or one list.
#ifndef ROLLBOOK_TOOLS_CONTACTS_TESTING_WHOLE_TEXT_H_
#define ROLLBOOK_TOOLS_CONTACTS_TESTING_WHOLE_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

#include "tools/contacts/book_record.h"
#include "tools/contacts/contact.h"

namespace rollbook::tools {

// The rows of `text` (UTF-8), each a list of fields, as CsvParser reads them.
std::vector<std::vector<std::string>> ParseCsv(std::string_view text, char separator = ',');

// One record's row in the Google Contacts layout, as AppendGoogleCsvRow writes it.
std::string WriteGoogleCsvRow(const BookRecord& record);

// The JSON text of `records`, in their order, ending with a line break, as AppendJsonRecord and
// EndJson write it.
std::string WriteJson(const std::vector<BookRecord>& records);

struct JsonRecords {
  std::vector<ImportedRecord> records;
  std::string error;  // not empty: the text is refused ("line 3, column 7: ...")
};
// The records of `text` (a byte order mark at its start is skipped), as ReadJsonPieces reads
// them; none when the text is refused.
JsonRecords ReadJson(std::string_view text);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_CONTACTS_TESTING_WHOLE_TEXT_H_
