/*
 * Sizes, fills and empties the window, treating order_ as the record of what is held and the tags
 * as an index rebuilt from it. Reserve comes first: with no room, Put refuses every place. Put
 * keeps the index current, while Clear and Recount only mark it stale for Hash to lay again.
 */
#include "store/read_window.h"

#include <algorithm>

namespace rollbook::store {

void ReadWindow::Reserve(size_t places) {
  room_ = places;
  count_ = next_ = 0;
  // At least twice as many entries as places, so a probe always meets an empty entry and ends: 5
  // places give 16 entries and a mask of 15.
  size_t entries = 1;
  while (entries < 2 * places) entries *= 2;
  mask_ = entries - 1;
  order_.assign(places, 0);
  order_.shrink_to_fit();
  tags_.assign(places ? entries : 0, 0);
  tags_.shrink_to_fit();
  where_.assign(places ? entries : 0, 0);
  where_.shrink_to_fit();
  hashed_ = true;
  bytes_.reset();
  if (places > 0) bytes_ = platform::LargeBuffer::Allocate(places * block_);
  if (!bytes_) room_ = 0;  // no memory for it: every read goes to the file
}

void ReadWindow::Clear() {
  next_ = 0;
  if (count_ == 0) return;
  std::fill(order_.begin(), order_.end(), 0);
  count_ = 0;
  hashed_ = false;  // the tags emptied when next asked for
}

uint8_t* ReadWindow::Put(uint64_t index, size_t place) {
  if (place >= room_ || order_[place] != 0) return nullptr;
  // Stale tags could hide a block already held or still name one since cleared.
  if (!hashed_) Hash();
  size_t i = Home(index);
  for (; tags_[i] != 0; i = (i + 1) & mask_) {
    if (tags_[i] == index + 1) return nullptr;  // held already
  }
  tags_[i] = index + 1;
  where_[i] = static_cast<uint32_t>(place);
  order_[place] = index + 1;
  ++count_;
  return bytes_->data() + place * block_;
}

void ReadWindow::Withdraw(const std::vector<size_t>& places) {
  if (places.empty()) return;
  for (size_t place : places) {
    // A place listed twice or already empty is passed over, so count_ drops once per block.
    if (place < room_ && order_[place] != 0) {
      order_[place] = 0;
      --count_;
    }
  }
  // Open addressing keeps no holes: the tags are laid again from the places still held.
  Hash();
}

void ReadWindow::Recount() {
  count_ = static_cast<size_t>(
      std::count_if(order_.begin(), order_.end(), [](uint64_t tag) { return tag != 0; }));
  hashed_ = false;
  next_ = 0;
}

void ReadWindow::Hash() const {
  std::fill(tags_.begin(), tags_.end(), 0);
  for (size_t place = 0; place < room_; ++place) {
    if (order_[place] == 0) continue;
    size_t i = Home(order_[place] - 1);
    while (tags_[i] != 0) i = (i + 1) & mask_;
    tags_[i] = order_[place];
    where_[i] = static_cast<uint32_t>(place);
  }
  hashed_ = true;
}

}  // namespace rollbook::store
