/*
 * Runs the piecewise CSV and JSON readers and writers over a text held whole in memory, collecting
 * what they hand out.
 */
#include "tools/contacts/testing/whole_text.h"

#include <utility>

#include "tools/contacts/csv.h"
#include "tools/contacts/json.h"
#include "tools/text/utf8.h"

namespace rollbook::tools {

std::vector<std::vector<std::string>> ParseCsv(std::string_view text, char separator) {
  std::vector<std::vector<std::string>> rows;
  CsvParser parser(separator,
                   [&rows](std::vector<std::string>&& row) { rows.push_back(std::move(row)); });
  parser.Feed(text);
  parser.Finish();
  return rows;
}

std::string WriteGoogleCsvRow(const BookRecord& r) {
  std::string out;
  AppendGoogleCsvRow(r, &out);
  return out;
}

std::string WriteJson(const std::vector<BookRecord>& records) {
  std::string out;
  for (size_t i = 0; i < records.size(); ++i) AppendJsonRecord(records[i], i == 0, &out);
  EndJson(!records.empty(), &out);
  return out;
}

JsonRecords ReadJson(std::string_view text) {
  JsonRecords out;
  text = StripBom(text);
  bool given = false;
  JsonPieces next = [&](std::string_view* piece) {
    // The text is a single piece: the first call gives it, the second reports the end.
    if (given) return false;
    given = true;
    *piece = text;
    return true;
  };
  JsonTextAt text_at = [&text](uint64_t offset, size_t n) {
    // An offset past the end gives an empty string, where substr would throw.
    return offset >= text.size() ? std::string() : std::string(text.substr(offset, n));
  };
  std::vector<ImportedRecord> records;
  JsonStreamed read = ReadJsonPieces(
      next, text_at, [&records](ImportedRecord&& r) { records.push_back(std::move(r)); });
  out.error = std::move(read.error);
  // Records arrive before the rest of the text is checked, so those read ahead of an error are
  // dropped here.
  if (out.error.empty()) out.records = std::move(records);
  return out;
}

}  // namespace rollbook::tools
