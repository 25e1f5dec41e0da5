#include "store/read_window.h"

#include <algorithm>

namespace rollbook::store {

void ReadWindow::Reserve(size_t blocks) {
  room_ = blocks;
  count_ = 0;
  size_t places = 1;
  while (places < 2 * blocks) places *= 2;
  mask_ = places - 1;
  tags_.assign(blocks ? places : 0, 0);
  tags_.shrink_to_fit();
  where_.assign(blocks ? places : 0, 0);
  where_.shrink_to_fit();
  bytes_.reset(blocks ? new uint8_t[blocks * block_] : nullptr);
}

void ReadWindow::Clear() {
  if (count_ == 0) return;
  std::fill(tags_.begin(), tags_.end(), 0);
  count_ = 0;
}

uint8_t* ReadWindow::Add(uint64_t index) {
  if (count_ == room_) return nullptr;
  size_t i = Home(index);
  while (tags_[i] != 0) i = (i + 1) & mask_;
  tags_[i] = index + 1;
  where_[i] = static_cast<uint32_t>(count_);
  return bytes_.get() + count_++ * block_;
}

}  // namespace rollbook::store
