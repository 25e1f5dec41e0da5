// Blocks of one file fetched ahead of a walk: a compact copy of the blocks a walk is about to
// read, each at the place the walk will want it (its step), looked up by block number. It holds
// no more than the room it was given, whatever the size of the file, and knows nothing of where
// the bytes came from (block_cache.h fills it and keeps it equal to the file).
//
//   bytes_   room * block bytes: the copy of the block put at place k at k * block
//   order_   room entries: block + 1 of the block at place k, 0 for an empty place
//   tags_    open addressing over 2 * room (rounded up to a power of two) entries: block + 1, or
//            0 for an empty entry; where_[i] is the place of the block tagged at i. Laid from
//            order_ when first needed after a window filled whole (PutNew), else kept up to date.
//
// Invariants:
//   1. Every block is at one place at most; count_ is the number of blocks held; when hashed_,
//      order_ and tags_ agree.
//   2. The bytes at place k are block order_[k] - 1 as the file holds it now.
// A walk reads the places in order: a lookup tries the place after the last one found first, so
// that it reads memory in sequence and seldom searches.
#ifndef ROLLBOOK_STORE_READ_WINDOW_H_
#define ROLLBOOK_STORE_READ_WINDOW_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/large_buffer.h"

namespace rollbook::store {

class ReadWindow {
 public:
  explicit ReadWindow(uint32_t block) : block_(block) {}

  // Room for `places` blocks (0: none, the memory given back). Forgets what it held.
  void Reserve(size_t places);
  void Clear();

  size_t room() const { return room_; }
  size_t count() const { return count_; }
  bool empty() const { return count_ == 0; }

  // The copy of block `index`, or null.
  uint8_t* Find(uint64_t index) {
    if (count_ == 0) return nullptr;
    // Places left empty (a record without a memo) are stepped over, a few at most.
    for (size_t stop = next_ + kSkip; next_ < room_ && next_ < stop && order_[next_] == 0;) ++next_;
    if (next_ < room_ && order_[next_] == index + 1) {
      uint8_t* bytes = bytes_->data() + next_ * block_;
      // The walk reads the places in turn, each once: the one it will want a few steps on is
      // asked for now, and is in the processor's cache by then (the copies were made on other
      // threads, so it is in none of this one's caches).
      if (next_ + kAhead < room_) {
        const uint8_t* ahead = bytes + kAhead * block_;
        for (uint32_t line = 0; line < block_; line += 64) __builtin_prefetch(ahead + line);
      }
      ++next_;
      return bytes;
    }
    size_t place = Place(index);
    if (place == kNone) return nullptr;
    next_ = place + 1;
    return bytes_->data() + place * block_;
  }
  bool Holds(uint64_t index) const { return count_ != 0 && Place(index) != kNone; }
  // The copy of block `index` when it is at `place`, or null.
  const uint8_t* At(size_t place, uint64_t index) const {
    return place < room_ && order_[place] == index + 1 ? bytes_->data() + place * block_ : nullptr;
  }
  // Where the bytes of block `index` are to go, at place `place`; null when the place is taken
  // or outside the room, or the block is held already.
  uint8_t* Put(uint64_t index, size_t place);
  // As Put, for a block known not to be held (REQUIRES), when many are put at once: the tags
  // are laid only when a lookup needs them, as a walk that reads the places in turn seldom does.
  uint8_t* PutNew(uint64_t index, size_t place) {
    if (place >= room_ || order_[place] != 0) return nullptr;
    order_[place] = index + 1;
    ++count_;
    hashed_ = false;
    return bytes_->data() + place * block_;
  }
  // Forgets the blocks at `places` (put, but their bytes never came).
  void Withdraw(const std::vector<size_t>& places);
  // As PutNew, for a window filled on several threads at once, each putting blocks at places of
  // its own: the count is left as it was until Recount, which the filling thread calls once all
  // are put. REQUIRES: the block is not held, and no other thread puts at `place`.
  uint8_t* PutApart(uint64_t index, size_t place) {
    if (place >= room_ || order_[place] != 0) return nullptr;
    order_[place] = index + 1;
    return bytes_->data() + place * block_;
  }
  // Forgets the block at `place` put by PutApart, whose bytes never came (same REQUIRES).
  void WithdrawApart(size_t place) {
    if (place < room_) order_[place] = 0;
  }
  // After PutApart: the count of the places held, the tags laid when a lookup needs them.
  void Recount();

 private:
  static constexpr size_t kNone = ~size_t{0};
  static constexpr size_t kAhead = 8;  // places
  static constexpr size_t kSkip = 8;   // places
  size_t Home(uint64_t index) const {
    return static_cast<size_t>((index * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }
  size_t Place(uint64_t index) const {
    if (!hashed_) Hash();
    for (size_t i = Home(index);; i = (i + 1) & mask_) {
      if (tags_[i] == index + 1) return where_[i];
      if (tags_[i] == 0) return kNone;
    }
  }

  // Lays the tags from order_.
  void Hash() const;

  uint32_t block_;
  size_t room_ = 0, count_ = 0, mask_ = 0, next_ = 0;
  std::vector<uint64_t> order_;
  // Built on first need (Hash): a lookup of a const window may lay them.
  mutable std::vector<uint64_t> tags_;
  mutable std::vector<uint32_t> where_;
  mutable bool hashed_ = true;
  // Not initialised: only the places put are written, so untouched room costs no memory. In
  // large pages where the system gives them: the walk reads and fills it at random.
  std::unique_ptr<platform::LargeBuffer> bytes_;
};

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_READ_WINDOW_H_
