// CSV contact files (RFC 4180 quoting, UTF-8): writing in the Google Contacts layout, reading the
// Google, Outlook and Thunderbird layouts, told apart by their header line.
//
// Written columns: Name, Given Name, Family Name, Birthday (YYYY-MM-DD), Notes (the memo's lines
// but its e-mail addresses, joined by line breaks), Phone 1 - Type, Phone 1 - Value, Address 1 -
// Type, Address 1 - Formatted, Address 1 - Street, Address 1 - City (the city and province),
// Address 1 - Postal Code, Custom Field 1 - Type ("Misc"), Custom Field 1 - Value (the free
// line), E-mail 1 to 3 - Type and - Value (the memo's addresses, memo_email.h, their labels the
// types; a fourth and later join the third cell, " ::: " between them, "Other" the type of one
// there without a label). CRLF line ends.
//
// Read: the layout's name, organisation, phone (with its type), address (the home address, else
// the first one given), birthday, notes and e-mail columns (Google's "E-mail N - Value" with its
// type, Outlook's "E-mail Address", "E-mail 2 Address", "E-mail 3 Address", Thunderbird's
// "Primary Email", "Secondary Email"); a Google custom field of type "Misc" is the free line.
// Google's cells of several values ("a ::: b") are split, one value each. A formatted
// copy ("Address 1 - Formatted", "File As", "Name" beside the given and family names) is taken
// when every word of it is in the other cells. Every other non-empty cell (categories, groups,
// labels, an address not kept, a type without its value) is listed as dropped, whole. A
// cell that is not UTF-8 is read as Windows-1252; a header without commas but with semicolons is
// read with semicolons.
#ifndef ROLLBOOK_TOOLS_CONTACTS_CSV_H_
#define ROLLBOOK_TOOLS_CONTACTS_CSV_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/contacts/book_record.h"
#include "tools/contacts/contact.h"

namespace rollbook::tools {

enum class CsvLayout { kUnknown, kGoogle, kOutlook, kThunderbird };

std::string_view CsvLayoutName(CsvLayout layout);

// The rows of a text (UTF-8) given in pieces cut anywhere (inside a quoted field, between a CR and its
// LF, between two quotes): each row is handed to `take` once its line break is read, the last
// one at Finish. A quote still open at the end of the text opened nothing: Finish reads it as a
// quote mark, the rest of its line as the cell, and the lines after it as rows.
class CsvParser {
 public:
  CsvParser(char separator, std::function<void(std::vector<std::string>&&)> take);
  void Feed(std::string_view text);
  // After the last piece.
  void Finish();
  // While `take` runs: whether the row holds a quote that was not closed.
  bool unclosed_quote() const { return unclosed_quote_; }

 private:
  void EndRow();

  const char separator_;
  std::function<void(std::vector<std::string>&&)> take_;
  std::vector<std::string> row_;
  std::string field_;
  bool quoted_ = false;
  bool any_ = false;              // the row has begun
  bool quote_in_quotes_ = false;  // the piece ended on a quote inside quotes
  bool after_cr_ = false;         // the piece ended on a row's CR: a LF that follows belongs to it
  bool unclosed_quote_ = false;
};

// One row with CRLF; fields with a separator, a quote or a line break are quoted.
std::string CsvRow(const std::vector<std::string>& fields);

CsvLayout DetectCsvLayout(const std::vector<std::string>& header);

std::string WriteGoogleCsvHeader();
// One record's row appended to `out`.
void AppendGoogleCsvRow(const BookRecord& record, std::string* out);

struct CsvContacts {
  CsvLayout layout = CsvLayout::kUnknown;  // kUnknown: the header was not recognised
  std::vector<Contact> contacts;
};
CsvContacts ReadCsvContacts(std::string_view text);

// The contacts of a CSV text given in pieces (the text after its byte order mark), cut anywhere,
// as ReadCsvContacts reads them: each handed to `take` once its row is read. A cell that is not
// UTF-8 is read as Windows-1252, and its row's contact says so ("not UTF-8, read as
// Windows-1252: Family Name, Notes"): a file written by hand may mix them row by row. The
// separator is told by the first line. Without `take` the contacts are only counted, not read.
class CsvContactReader {
 public:
  explicit CsvContactReader(std::function<void(Contact&&)> take = nullptr);
  ~CsvContactReader();
  CsvContactReader(const CsvContactReader&) = delete;
  CsvContactReader& operator=(const CsvContactReader&) = delete;

  void Feed(std::string_view piece);
  // After the last piece.
  void Finish();
  // kUnknown until the header is read, and when it is not recognised.
  CsvLayout layout() const { return layout_; }
  size_t contacts() const { return contacts_; }

 private:
  struct Columns;
  void Start();
  void Row(std::vector<std::string>&& row);
  std::string ToUtf8(std::vector<std::string>* row) const;

  std::function<void(Contact&&)> take_;
  std::string first_line_;  // the text before the first line break, held to tell the separator
  std::unique_ptr<CsvParser> parser_;
  bool header_read_ = false;
  std::vector<std::string> header_;
  std::unique_ptr<Columns> columns_;
  CsvLayout layout_ = CsvLayout::kUnknown;
  size_t contacts_ = 0;
};

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_CONTACTS_CSV_H_
