// PAGE_TABLE: the records of the visible page of a browse, at most 17, one per list row, in key
// order (entry 1 on row 1).
//
// Reading or removing an entry by a number outside 1 to the number of entries fails without
// effect; the row routines rely on this while the table holds fewer than 17 entries.
#ifndef ROLLBOOK_BROWSE_PAGE_TABLE_H_
#define ROLLBOOK_BROWSE_PAGE_TABLE_H_

#include <cstdint>
#include <vector>

#include "store/record.h"

namespace rollbook::browse {

inline constexpr int PAGE_SIZE = 17;

struct PageEntry {
  store::Text<15> ROW_NAME1;
  store::Text<15> ROW_NAME2;
  store::Text<30> ROW_ADDRESS;
  store::Text<13> ROW_PHONE;
  int32_t ROW_RECORD = 0;
};

class PageTable {
 public:
  int size() const { return static_cast<int>(entries_.size()); }
  bool empty() const { return entries_.empty(); }
  void Clear() { entries_.clear(); }

  // Entry n (1-based) into *entry; false, and *entry untouched, when there is no entry n.
  bool Read(int n, PageEntry* entry) const;
  // Removes entry n; nothing when there is no entry n.
  void Remove(int n);
  void Append(const PageEntry& entry) { entries_.push_back(entry); }
  void InsertFirst(const PageEntry& entry) { entries_.insert(entries_.begin(), entry); }

 private:
  std::vector<PageEntry> entries_;
};

}  // namespace rollbook::browse

#endif  // ROLLBOOK_BROWSE_PAGE_TABLE_H_
