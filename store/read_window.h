// Blocks of one file fetched ahead of a walk: a compact copy of the blocks a walk is about to
// read, looked up by block number. It holds no more than the room it was given, whatever the size
// of the file, and knows nothing of where the bytes came from (block_cache.h fills it and keeps
// it equal to the file).
//
//   bytes_   room * block bytes: the copy of the k-th block added at k * block
//   tags_    open addressing over 2 * room (rounded up to a power of two) places: block + 1, or
//            0 for an empty place; where_[i] is the k of the block tagged at place i
//
// Invariants:
//   1. count_ <= room_; every block is tagged at most once.
//   2. The bytes at where_[i] * block are the block tagged at i as the file holds it now.
// Clear() forgets every block and keeps the memory; Reserve(0) gives it back.
#ifndef ROLLBOOK_STORE_READ_WINDOW_H_
#define ROLLBOOK_STORE_READ_WINDOW_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace rollbook::store {

class ReadWindow {
 public:
  explicit ReadWindow(uint32_t block) : block_(block) {}

  // Room for `blocks` blocks (0: none). Forgets what it held.
  void Reserve(size_t blocks);
  void Clear();

  size_t room() const { return room_; }
  size_t count() const { return count_; }
  bool full() const { return count_ == room_; }
  bool empty() const { return count_ == 0; }

  // The copy of block `index`, or null.
  uint8_t* Find(uint64_t index) {
    if (count_ == 0) return nullptr;
    for (size_t i = Home(index);; i = (i + 1) & mask_) {
      if (tags_[i] == index + 1) return bytes_.get() + size_t{where_[i]} * block_;
      if (tags_[i] == 0) return nullptr;
    }
  }
  // Where the bytes of block `index` (not held yet) are to go; null when the window is full.
  uint8_t* Add(uint64_t index);

 private:
  size_t Home(uint64_t index) const {
    return static_cast<size_t>((index * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }

  uint32_t block_;
  size_t room_ = 0, count_ = 0, mask_ = 0;
  std::vector<uint64_t> tags_;
  std::vector<uint32_t> where_;
  // Not initialised: only the blocks added are written, so untouched room costs no memory.
  std::unique_ptr<uint8_t[]> bytes_;
};

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_READ_WINDOW_H_
