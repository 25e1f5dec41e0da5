// The records rollbook-tool find lists for a text, in the order it lists them.
//
// A record is found when its folded text (FoldForSearch) holds the folded query, or when the
// query has digits and the record's phone number's digits hold them. The text is searched line by
// line: the names, the address, the city, the postal code, the free line, the memo lines up to the
// last that is not blank (each without its trailing blanks), and the birth date in two spellings
// (1959-10-31, October 31, 1959). A query with a line break is searched in those lines joined by
// line breaks.
//
// The order is ForEachRecord's: records with an all-blank key first, by record number, then the
// others in last-name key order.
#ifndef ROLLBOOK_TOOLS_SESSION_FIND_RECORDS_H_
#define ROLLBOOK_TOOLS_SESSION_FIND_RECORDS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "store/addres_file.h"
#include "store/slot_scan.h"
#include "tools/contacts/book_record.h"

namespace rollbook::tools {

struct FindQuery {
  explicit FindQuery(std::string_view text);
  std::u32string folded;  // the text without its outer blanks, folded; empty finds nothing
  std::string digits;     // the text's digits, for the phone numbers
};

// How the records are found; each way finds the same records in the same order.
enum class FindWay {
  kScan,          // in a set of more records than a find keeps (FindRoom), when over a quarter
                  // of a sample of the records spread over the file hold it, as kWalk; else one
                  // scan of the files on their stored bytes (store/slot_scan.h), then as below
                  // by how many of those it found it did not keep
  kScanThenSort,  // ... the records found put in order by their key values, those the scan did
                  // not keep read once
  kScanThenWalk,  // ... picked out of a walk of every record in the order above
  kWalk,          // every record read in the order above and searched whole
};

// The birth date of day number `day` as it is searched: "1959-10-31" and "October 31, 1959".
// False when there is none (0, or outside the valid days).
bool BirthDateLines(int32_t day, char (&iso)[16], char (&spelled)[40]);
inline constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                              "May",       "June",     "July",     "August",
                                              "September", "October",  "November", "December"};

// What a find holds in memory at most, besides a bit per record: one read of the scan, a group of
// its memos, and the records found that it keeps whole (stored bytes and memo, about 360 bytes
// each) so that they need not be read again. The tool's are the defaults; a test gives smaller ones.
inline constexpr uint32_t kFindKept = 16384;
struct FindRoom {
  size_t scan_read = store::kScanRead;
  uint32_t kept = kFindKept;
  size_t memo_group = store::kMemoGroup;
};

// Hands every record found to `found`, in order; returns how many. A fatal error of the store is
// thrown as a Failure (tools/session/failure.h). REQUIRES: `file` is open.
int FindRecords(store::AddresFile& file, const FindQuery& query, FindWay way,
                const std::function<void(const BookRecord&)>& found, const FindRoom& room = {});

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_SESSION_FIND_RECORDS_H_
