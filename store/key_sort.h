// Sorting key entries for a rebuild: by value (unsigned bytes), equal values by record number.
//
// The entries are not moved while sorting: each is represented by its 43 value bytes and its
// record number as six big-endian words, and its index, so every comparison is a few integer
// compares in cache and none looks at the entries. Large inputs are cut into parts sorted by
// threads of their own and merged. The entries may come in pieces (each part of the data file a
// rebuild reads makes a piece of its own): the pieces in turn are the one sequence sorted.
#ifndef ROLLBOOK_STORE_KEY_SORT_H_
#define ROLLBOOK_STORE_KEY_SORT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/large_buffer.h"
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

namespace key_sort_detail {

// An entry as words compared in turn: its value's bytes big-endian, 8 to a word, the last bytes
// in the high part of the last word with the record number in its low 32 bits; and its index.
inline constexpr size_t kValueWords = kKeyLength / 8;
inline constexpr size_t kTailBytes = kKeyLength % 8;
static_assert(kTailBytes <= 4, "the record number shares the last word");
inline constexpr size_t kPrefixWords = kValueWords + 1;
struct Item {
  uint64_t word[kPrefixWords];
  uint32_t index;
};

// n items, not initialised, in memory of their own; empty when made with no size.
class ItemArray {
 public:
  ItemArray() = default;
  explicit ItemArray(size_t n);
  ItemArray(ItemArray&& other) noexcept
      : memory_(std::move(other.memory_)), items_(std::exchange(other.items_, nullptr)) {}
  ItemArray& operator=(ItemArray&& other) noexcept {
    memory_ = std::move(other.memory_);
    items_ = std::exchange(other.items_, nullptr);
    return *this;
  }

  Item& operator[](size_t i) const { return items_[i]; }
  Item* get() const { return items_; }

 private:
  std::unique_ptr<platform::LargeBuffer> memory_;
  Item* items_ = nullptr;
};

}  // namespace key_sort_detail

// Entries sorted and held as the sort left them: entry i is made back when it is read, so that
// the sorted order is never written out whole.
class SortedRun {
 public:
  size_t size() const { return n_; }
  // REQUIRES: i < size().
  KeyEntry At(size_t i) const;
  // How many threads the sort ran on: work over the run may be cut as many ways.
  size_t threads() const { return threads_; }

 private:
  friend SortedRun SortedRunOf(EntryPieces pieces);
  key_sort_detail::ItemArray items_;
  size_t n_ = 0;
  size_t threads_ = 1;
};

// The entries of `pieces`, taken in turn, sorted; the pieces' memory goes back once the sort has
// taken them. REQUIRES: fewer than 2^32 entries in all.
SortedRun SortedRunOf(EntryPieces pieces);

// Runs job(0) ... job(parts - 1), each on a thread of its own but the first, and returns when all
// have.
void RunSideBySide(size_t parts, const std::function<void(size_t)>& job);

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_KEY_SORT_H_
