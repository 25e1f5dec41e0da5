// The JSON reader and the contact transliteration, on any bytes.
//
// Input: the text of a JSON file. Checked:
//   1. ReadJson returns records or an error, never both, and never crashes or hangs.
//   2. Records it accepts survive the lossless form: writing them, reading that back and writing
//      again gives the same records with nothing to report, and the same text.
//   3. The same bytes as contact text (ToCp437 in contact mode) never give a control byte, so
//      that no contact puts a printer control into a record; searching folds them without fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/contacts/json.h"
#include "tools/contacts/testing/whole_text.h"
#include "tools/text/transliterate.h"
#include "tools/text/utf8.h"

namespace {

using namespace rollbook;
using namespace rollbook::tools;

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "json: %s\n", what);
  std::abort();
}

std::vector<BookRecord> Books(const std::vector<ImportedRecord>& records) {
  std::vector<BookRecord> out(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    out[i].record = records[i].record;
    out[i].memo = records[i].memo;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  JsonRecords read = ReadJson(text);
  if (!read.error.empty() && !read.records.empty()) Die("records and an error");
  if (read.error.empty()) {
    std::string written = WriteJson(Books(read.records));
    JsonRecords again = ReadJson(written);
    if (!again.error.empty()) Die("its own output refused");
    if (again.records.size() != read.records.size()) Die("records lost or added");
    for (size_t i = 0; i < again.records.size(); ++i) {
      if (!(again.records[i].record == read.records[i].record)) Die("a record changed");
      if (again.records[i].memo != read.records[i].memo) Die("a memo changed");
      if (!again.records[i].notes.empty()) Die("its own output reported");
    }
    if (WriteJson(Books(again.records)) != written) Die("the text changed");
  }

  Cp437Text contact = ToCp437(text);
  for (char c : contact.bytes) {
    if (static_cast<unsigned char>(c) < 0x20) Die("a control byte in contact text");
  }
  FoldForSearch(DecodeUtf8(text));
  return 0;
}
