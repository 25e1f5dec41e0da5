// Sorting key entries for a rebuild: by value (unsigned bytes), equal values by record number.
//
// The entries are not moved while sorting: each is represented by its first 24 value bytes as
// three big-endian words and its index, so most comparisons are three integer compares in cache;
// only entries whose first 24 bytes are equal look at the rest of their values. Large inputs are
// cut into parts sorted by threads of their own and merged.
#ifndef ROLLBOOK_STORE_KEY_SORT_H_
#define ROLLBOOK_STORE_KEY_SORT_H_

#include <cstdint>
#include <vector>

#include "store/key_file.h"

namespace rollbook::store {

// The indexes of `entries` in sorted order.
// REQUIRES: entries.size() < 2^32.
std::vector<uint32_t> SortedOrder(const std::vector<KeyEntry>& entries);

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_KEY_SORT_H_
