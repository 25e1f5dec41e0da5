// A search of records on their stored bytes (code page 437, store/record.h), a read's worth at a
// time, as rollbook-tool find searches them (tools/find_records.h): no record is decoded.
//
// A batch is folded whole through the byte fold (tools/search_fold.h) one byte for one, each byte
// whose fold is not one character marked, and the needle looked for in it at once. That finds
// every record that may hold the needle, and some that do not (a hit across two fields, or in the
// blanks after a text); those, and the records with a marked byte, are searched line by line.
//
// The needle: for a query without a line break the query itself, and the records found are the
// ones that hold the query. For one with line breaks, the longest stretch of the query between
// them, which a record holding the query holds in one line: the records found are to be searched
// whole.
#ifndef ROLLBOOK_TOOLS_SESSION_STORED_SEARCH_H_
#define ROLLBOOK_TOOLS_SESSION_STORED_SEARCH_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "store/record.h"
#include "tools/session/find_records.h"
#include "tools/text/search_fold.h"

namespace rollbook::tools {

class StoredSearch {
 public:
  explicit StoredSearch(const FindQuery& query);

  // Whether the records found need no search whole.
  bool exact() const { return exact_; }

  // Sets found[record] for the records whose fields, phone or birth date hold the query, and
  // (*rest)[i] for the others. REQUIRES: found covers every record number.
  void Data(std::span<const uint32_t> records, std::span<const uint8_t* const> data,
            std::vector<bool>* found, std::vector<bool>* rest);
  // Sets found[record] for the records whose memo holds the query.
  void Memos(std::span<const uint32_t> records, std::span<const store::Memo> memos,
             std::vector<bool>* found);

 private:
  // One record, line by line.
  bool DataHolds(const uint8_t* data);
  bool MemoHolds(const store::Memo& memo);
  // Folds a line without its trailing blanks, and a separator after it.
  uint8_t* Line(const uint8_t* bytes, size_t length, uint8_t* out) const;
  bool Holds(const uint8_t* begin, const uint8_t* end) const;
  bool PhoneHolds(const uint8_t* phone) const;
  bool DateHolds(int32_t day);
  // Folds `n` bytes one for one into `out`: a byte whose fold is not one character becomes
  // kMarked.
  void FoldEach(const uint8_t* in, size_t n, uint8_t* out) const;
  // Indexes i of the batch (records of `stride` folded bytes in folded_) where the needle or a
  // marked byte is, in order, each once.
  template <typename Visit>
  void Candidates(size_t count, size_t stride, const Visit& visit) const;

  const SearchFold& fold_;
  const std::string& digits_;
  bool exact_ = true;
  bool every_ = false;                 // the needle is empty: every record may hold the query
  std::optional<std::string> needle_;  // nullopt: no stored text can hold it
  bool dates_ = false;                 // whether a spelled date may hold the needle
  std::array<uint8_t, 256> one_{};     // the fold of each byte when it is one character
  bool ascii_lower_ = false;           // printable ASCII folds to itself in lower case
  uint8_t marked_ = 0;                 // a byte no fold and no needle holds
  // The folded lines of a record, each with its separator (the memo's are the most).
  std::array<uint8_t, (store::kMemoSize + store::kMemoLines) * SearchFold::kMaxFold + 8> text_;
  std::vector<uint8_t> folded_;  // a batch folded one for one
  std::vector<int8_t> days_;     // per day number: kUnknown, kNotHeld, kHeld
};

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_SESSION_STORED_SEARCH_H_
