// Sorting key entries for a rebuild: by value (unsigned bytes), equal values by record number.
//
// The entries are not moved while sorting: each is represented by its 43 value bytes and its
// record number as six big-endian words, and its index, so every comparison is a few integer
// compares in cache and none looks at the entries. Large inputs are cut into parts sorted by
// threads of their own and merged. The entries may come in pieces (each part of the data file a
// rebuild reads makes a piece of its own): the pieces in turn are the one sequence sorted.
#ifndef ROLLBOOK_STORE_KEY_SORT_H_
#define ROLLBOOK_STORE_KEY_SORT_H_

#include <cstdint>
#include <vector>

#include "store/key_file.h"

namespace rollbook::store {

// The indexes of `entries` in sorted order.
// REQUIRES: entries.size() < 2^32.
std::vector<uint32_t> SortedOrder(const std::vector<KeyEntry>& entries);
// `entries` sorted (the items carry each entry whole: they are made back from them, on the
// sort's threads, in place of a gather through the indexes).
// REQUIRES: entries.size() < 2^32.
std::vector<KeyEntry> SortedEntries(std::vector<KeyEntry> entries);

using EntryPieces = std::vector<std::vector<KeyEntry>>;
// The entries of `pieces`, taken in turn, sorted and written back over them in turn: each piece
// keeps its size, and the first piece takes the smallest entries.
// REQUIRES: fewer than 2^32 entries in all.
void SortPieces(EntryPieces* pieces);

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_KEY_SORT_H_
