/*
 * Checked access by 1-based row number: entry 1 is element 0, and removal moves later entries up
 * one.
 */
#include "browse/page_table.h"

namespace rollbook::browse {

bool PageTable::Read(int n, PageEntry* entry) const {
  if (n < 1 || n > size()) return false;
  *entry = entries_[n - 1];
  return true;
}

void PageTable::Remove(int n) {
  if (n < 1 || n > size()) return;
  entries_.erase(entries_.begin() + (n - 1));
}

}  // namespace rollbook::browse
