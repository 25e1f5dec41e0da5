/*
 * Answers reads of one file from the window, the cached blocks or the file, and keeps those copies
 * in step with writes. ReadAt and PeekBlock go to Lookup and, on a miss, to Fill, which reads
 * through BaseRead so that staged writes are seen. Which blocks are whole depends on size_, so it
 * is asked for before the first Fill and moved on by WriteAt. When a write fails or the file is
 * cut, Forget drops the copies and later reads start over.
 */
#include "store/block_cache.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace rollbook::store {

CachedFile::CachedFile(std::unique_ptr<platform::File> base, uint32_t head, uint32_t block)
    : base_(std::move(base)), head_(head), block_(block), window_(block) {}

// Memory is taken in whole sets of four blocks: with 512-byte blocks, 10000 bytes give 4 sets and
// 8192 bytes of data_, and fewer than 2048 bytes give no cache.
void CachedFile::Resize(size_t bytes) {
  size_t sets = block_ ? bytes / (size_t{kWays} * block_) : 0;
  sets_.assign(sets, Set{});
  sets_.shrink_to_fit();
  data_bytes_ = sets * kWays * block_;
  data_.reset(data_bytes_ ? new uint8_t[data_bytes_] : nullptr);
  head_bytes_.assign(sets ? head_ : 0, 0);
  head_bytes_.shrink_to_fit();
  head_valid_ = false;
  size_known_ = false;
}

// Zeroed tags are enough to drop the blocks: their bytes stay in data_, unread until Fill sets a
// tag again.
void CachedFile::Forget() {
  window_.Clear();
  std::fill(sets_.begin(), sets_.end(), Set{});
  head_valid_ = false;
  size_known_ = false;
}

CachedFile::Span CachedFile::BlockSpan(uint64_t index) const {
  if (index == 0) return {0, head_};
  return {head_ + (index - 1) * block_, block_};
}

// The inverse of BlockSpan: with a head of 32 and blocks of 100, offset 250 is in block 1 + 218 /
// 100 = 3, which spans 232 to 332.
uint64_t CachedFile::BlockOf(uint64_t offset) const {
  return offset < head_ ? 0 : 1 + (offset - head_) / block_;
}

uint8_t* CachedFile::Lookup(uint64_t index) {
  if (index == 0) return head_valid_ ? head_bytes_.data() : nullptr;
  const size_t set = SetOf(index);
  Set& s = sets_[set];
  for (int w = 0; w < kWays; ++w) {
    if (s.tag[w] == index + 1) {
      // A hit renews the last use, which Fill compares when no way is empty.
      s.used[w] = ++clock_;
      return data_.get() + (set * kWays + w) * block_;
    }
  }
  return nullptr;
}

uint8_t* CachedFile::Fill(uint64_t index, platform::IoStatus* status) {
  Span span = BlockSpan(index);
  // *status is left as the caller set it, so a block not whole inside the file gives null without
  // an error.
  if (span.length == 0 || span.start + span.length > size_) return nullptr;
  uint8_t* slot;
  Set* s = nullptr;
  int way = 0;
  if (index == 0) {
    slot = head_bytes_.data();
  } else {
    const size_t set = SetOf(index);
    s = &sets_[set];
    for (int w = 0; w < kWays; ++w) {
      if (s->tag[w] == 0) {
        way = w;
        break;
      }
      if (s->used[w] < s->used[way]) way = w;
    }
    // Cleared before the read: a failed or short one may have overwritten part of the slot, and
    // the old tag would then vouch for mixed bytes.
    s->tag[way] = 0;
    slot = data_.get() + (set * kWays + way) * block_;
  }
  size_t got = 0;
  *status = BaseRead(span.start, slot, span.length, &got);
  if (!status->ok() || got != span.length) return nullptr;
  if (index == 0) {
    head_valid_ = true;
  } else {
    s->tag[way] = index + 1;
    s->used[way] = ++clock_;
  }
  return slot;
}

platform::IoStatus CachedFile::ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) {
  if (!window_.empty()) {
    uint64_t index = BlockOf(offset);
    Span span = BlockSpan(index);
    // Only a read that ends inside the block it starts in is served here; a longer one takes the
    // path below.
    if (index != 0 && offset + n <= span.start + span.length) {
      if (const uint8_t* block = window_.Find(index)) {
        std::memcpy(buf, block + (offset - span.start), n);
        *got = n;
        return {};
      }
    }
  }
  if (sets_.empty()) return BaseRead(offset, buf, n, got);
  *got = 0;
  if (!size_known_) {
    platform::IoStatus s = BaseSize(&size_);
    if (!s.ok()) return BaseRead(offset, buf, n, got);
    size_known_ = true;
  }
  uint8_t* out = static_cast<uint8_t*>(buf);
  uint64_t pos = offset;
  uint64_t end = std::min<uint64_t>(offset + n, size_);
  // With a head of 32, blocks of 100 and a size of 160, 150 bytes from offset 20 come as 12 from
  // the head, 100 from block 1, and the rest by a direct read at 132, as block 2 would end at 232.
  while (pos < end) {
    uint64_t index = BlockOf(pos);
    Span span = BlockSpan(index);
    uint8_t* block = Lookup(index);
    if (!block) {
      platform::IoStatus status;
      block = Fill(index, &status);
      if (!status.ok()) return status;
    }
    if (!block) {
      // A block cut short by the end of the file: the rest comes from the file as it is.
      size_t more = 0;
      platform::IoStatus status = BaseRead(pos, out, static_cast<size_t>(offset + n - pos), &more);
      *got += more;
      return status;
    }
    uint64_t stop = std::min<uint64_t>(end, span.start + span.length);
    std::memcpy(out, block + (pos - span.start), static_cast<size_t>(stop - pos));
    out += stop - pos;
    *got += static_cast<size_t>(stop - pos);
    pos = stop;
  }
  return {};
}

const uint8_t* CachedFile::PeekBlock(uint64_t index, platform::IoStatus* status) {
  *status = {};
  if (index == 0) return nullptr;
  if (!window_.empty()) {
    if (const uint8_t* block = window_.Find(index)) return block;
  }
  if (sets_.empty()) return nullptr;
  if (!size_known_) {
    if (!BaseSize(&size_).ok()) return nullptr;  // ReadAt reads the file as it is
    size_known_ = true;
  }
  if (const uint8_t* block = Lookup(index)) return block;
  return Fill(index, status);
}

platform::IoStatus CachedFile::WriteAt(uint64_t offset, const void* buf, size_t n) {
  platform::IoStatus status;
  ++changes_;
  if (staging_) {
    staged_bytes_ =
        static_cast<size_t>(static_cast<ptrdiff_t>(staged_bytes_) +
                            AddRun(&staged_, offset, static_cast<const uint8_t*>(buf), n));
    staged_end_ = std::max(staged_end_, offset + n);
  } else {
    status = base_->WriteAt(offset, buf, n);
  }
  if (!status.ok()) {
    Forget();  // what reached the file is not known
    return status;
  }
  if (sets_.empty() && window_.empty()) return status;
  if (size_known_) size_ = std::max<uint64_t>(size_, offset + n);
  const uint8_t* in = static_cast<const uint8_t*>(buf);
  uint64_t end = offset + n;
  for (uint64_t pos = offset; pos < end;) {
    uint64_t index = BlockOf(pos);
    Span span = BlockSpan(index);
    // The head has no length when it is empty: step over it to the first block.
    uint64_t stop = std::min<uint64_t>(end, span.start + span.length);
    if (stop <= pos) {
      pos = span.start + span.length;
      continue;
    }
    // A miss is not filled, so writes bring no new block into the cache. A block can be in the
    // cache and the window at once, so each copy is patched.
    if (uint8_t* block = !sets_.empty() ? Lookup(index) : nullptr) {
      std::memcpy(block + (pos - span.start), in + (pos - offset), static_cast<size_t>(stop - pos));
    }
    if (uint8_t* block = index != 0 ? window_.Find(index) : nullptr) {
      std::memcpy(block + (pos - span.start), in + (pos - offset), static_cast<size_t>(stop - pos));
    }
    pos = stop;
  }
  return status;
}

platform::IoStatus CachedFile::Truncate(uint64_t size) {
  ++changes_;
  platform::IoStatus status = base_->Truncate(size);
  base_size_known_ = false;
  // Kept blocks may lie past the new end, and after a failed cut the size is in doubt, so all is
  // dropped either way.
  Forget();
  return status;
}

platform::IoStatus CachedFile::Size(uint64_t* size) {
  // With neither cache nor window WriteAt returns before moving size_ on, so it counts only while
  // there are sets.
  if (!sets_.empty() && size_known_) {
    *size = size_;
    return {};
  }
  return BaseSize(size);
}

platform::IoStatus CachedFile::BaseSize(uint64_t* size) {
  if (staging_ && base_size_known_) {
    *size = std::max(base_size_, staged_end_);
    return {};
  }
  platform::IoStatus status = base_->Size(size);
  if (status.ok() && staging_) {
    // Saved before the staged end is laid over it: for a file of 1000 bytes with a staged write
    // ending at 1200, base_size_ is 1000 and the caller gets 1200.
    base_size_ = *size;
    base_size_known_ = true;
    *size = std::max(*size, staged_end_);
  }
  return status;
}

}  // namespace rollbook::store
