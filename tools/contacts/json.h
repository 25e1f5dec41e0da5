// The lossless JSON form of the file set: an array of objects, one per record, with the keys
//   "lname" "fname" "address" "city_prov" "postalcode" "misc"   the text, trailing blanks removed
//   "phone"       the stored 13 characters, "" when blank
//   "birthdate"   "YYYY-MM-DD", or null when there is none
//   "comments"    the whole 210-character memo, trailing blanks removed (its 7 lines of 30
//                 characters keep their places)
// Texts are the code page 437 glyphs in UTF-8; byte 0x00, whose glyph is a blank, is written
// "\u0000". Reading maps the glyphs back through the same table, so that writing, reading and
// writing again gives the same file. nlohmann-json reads the text (record by record, through its
// event interface) and escapes the strings written; the layout above is this file's own.
#ifndef ROLLBOOK_TOOLS_CONTACTS_JSON_H_
#define ROLLBOOK_TOOLS_CONTACTS_JSON_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/contacts/book_record.h"
#include "tools/contacts/contact.h"

namespace rollbook::tools {

// The JSON text of records, in their order, ending with a line break, one record at a time: each
// record appended (`first` for the first one), then the end (`any`: whether a record was
// appended).
void AppendJsonRecord(const BookRecord& record, bool first, std::string* out);
void EndJson(bool any, std::string* out);

// The records of a JSON text given in pieces (the text after its byte order mark): `next` puts the next
// piece in *piece (valid until the next call) and returns false after the last. Each record is
// handed to `take` once its object is read, before the rest of the text is checked; without
// `take` the records are only checked and counted. `text_at(offset, n)` gives bytes of the text
// again, to place a syntax error in it.
using JsonPieces = std::function<bool(std::string_view* piece)>;
using JsonTextAt = std::function<std::string(uint64_t offset, size_t n)>;
struct JsonStreamed {
  size_t records = 0;
  std::string error;  // not empty: the text is refused ("line 3, column 7: ...")
};
JsonStreamed ReadJsonPieces(const JsonPieces& next, const JsonTextAt& text_at,
                            const std::function<void(ImportedRecord&&)>& take = nullptr);

// Whether the text (after blanks and a byte order mark) starts with "[".
bool LooksLikeJson(std::string_view text);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_CONTACTS_JSON_H_
