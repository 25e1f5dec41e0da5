#include "store/walk_spill.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "store/coding.h"

namespace rollbook::store {
namespace {

// A slot's record data as a map of its spaces (bit b of byte w: byte 8w + b is a space) and its
// other bytes in order: a record is mostly fields padded with spaces.
constexpr size_t kSpaceMap = kRecordData / 8;
static_assert(kRecordData % 8 == 0);

// Writes `data` (kRecordData bytes) so; returns the bytes written, at most kSpaceMap + kRecordData.
size_t PackSpaces(const uint8_t* data, uint8_t* out) {
  uint8_t* rest = out + kSpaceMap;
  size_t k = 0;
  for (size_t w = 0; w < kSpaceMap; ++w) {
    const uint8_t* in = data + 8 * w;
    uint64_t word = 0;
    std::memcpy(&word, in, 8);
    // A byte of `spaces` is zero where the data byte is a space.
    const uint64_t spaces = word ^ 0x2020202020202020ull;
    unsigned bits = 0;
    if (spaces == 0) {
      bits = 0xFF;
    } else if (((spaces - 0x0101010101010101ull) & ~spaces & 0x8080808080808080ull) == 0) {
      std::memcpy(rest + k, in, 8);  // no byte of it is a space
      k += 8;
    } else {
      for (size_t b = 0; b < 8; ++b) {
        const bool space = in[b] == ' ';
        bits |= static_cast<unsigned>(space) << b;
        rest[k] = in[b];  // written over by the next byte that is not a space
        k += space ? 0 : 1;
      }
    }
    out[w] = static_cast<uint8_t>(bits);
  }
  return kSpaceMap + k;
}

// The bytes PackSpaces wrote at `in` (of `avail` bytes) back into `data`; how many it read, 0
// when they do not fit in `avail`.
size_t UnpackSpaces(const uint8_t* in, size_t avail, uint8_t* data) {
  if (avail < kSpaceMap) return 0;
  size_t others = kRecordData;
  for (size_t w = 0; w < kSpaceMap; ++w) others -= static_cast<size_t>(__builtin_popcount(in[w]));
  if (avail < kSpaceMap + others) return 0;
  const uint8_t* rest = in + kSpaceMap;
  size_t k = 0;
  for (size_t w = 0; w < kSpaceMap; ++w) {
    uint8_t* to = data + 8 * w;
    const unsigned bits = in[w];
    if (bits == 0xFF) {
      std::memset(to, ' ', 8);
    } else if (bits == 0) {
      std::memcpy(to, rest + k, 8);
      k += 8;
    } else {
      for (size_t b = 0; b < 8; ++b) to[b] = (bits >> b) & 1 ? ' ' : rest[k++];
    }
  }
  return kSpaceMap + others;
}

}  // namespace

bool WalkSpill::Flush(std::vector<Stream>* streams, size_t w) {
  Stream& s = (*streams)[w];
  if (s.pending == 0) return true;
  if (!file_->WriteAt(end_, Room(w), s.pending).ok()) return false;
  s.chunks.push_back({end_, s.pending, s.first});
  end_ += s.pending;
  s.pending = 0;
  return true;
}

uint8_t* WalkSpill::Append(std::vector<Stream>* streams, size_t w, uint32_t number, size_t n) {
  Stream& s = (*streams)[w];
  if (s.pending + n > chunk_ && !Flush(streams, w)) return nullptr;
  if (s.pending == 0) s.first = number;
  uint8_t* at = Room(w) + s.pending;
  s.pending += static_cast<uint32_t>(n);
  coding::PutU32(at, number);
  return at + 4;
}

std::unique_ptr<WalkSpill> WalkSpill::Make(platform::FileSystem& files, const std::string& near,
                                           const Files& from, const uint16_t* window_of,
                                           size_t windows) {
  if (windows == 0 || windows >= kNoWindow || from.data->staging() || from.memo->staging()) {
    return nullptr;
  }
  std::unique_ptr<WalkSpill> spill(new WalkSpill());
  spill->files_ = &files;
  if (!files.CreateScratch(near, &spill->file_).ok()) return nullptr;
  spill->data_changes_ = from.data->changes();
  spill->memo_changes_ = from.memo->changes();
  // A chunk waiting per window, kSpillRoom in all; each written in one write.
  spill->chunk_ = std::clamp<size_t>(kSpillRoom / windows, size_t{16} << 10, size_t{1} << 20);
  spill->data_.resize(windows);
  spill->memo_.resize(windows);
  spill->room_ = platform::LargeBuffer::Allocate(windows * spill->chunk_, /*large_pages=*/false);
  std::unique_ptr<platform::LargeBuffer> read =
      platform::LargeBuffer::Allocate(kSpillRead, /*large_pages=*/false);
  std::unique_ptr<platform::LargeBuffer> memo_window = platform::LargeBuffer::Allocate(
      (size_t{from.memo_blocks} + 1) * sizeof(uint16_t), /*large_pages=*/false);
  if (!spill->room_ || !read || !memo_window) return nullptr;
  uint8_t* buf = read->data();
  auto* memo_of = reinterpret_cast<uint16_t*>(memo_window->data());
  std::fill(memo_of, memo_of + size_t{from.memo_blocks} + 1, kNoWindow);

  // The slots, front to back; each live slot's first memo block takes its record's window.
  const uint32_t per_read = static_cast<uint32_t>(kSpillRead / kSlotSize);
  for (uint64_t first = 1; first <= from.slots; first += per_read) {
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(per_read, from.slots - first + 1));
    size_t got = 0;
    if (!from.data
             ->ReadThrough(from.record_offset + (first - 1) * kSlotSize, buf,
                           size_t{count} * kSlotSize, &got)
             .ok()) {
      return nullptr;
    }
    const auto whole = static_cast<uint32_t>(std::min<size_t>(count, got / kSlotSize));
    for (uint32_t i = 0; i < whole; ++i) {
      const auto n = static_cast<uint32_t>(first + i);
      const uint16_t w = window_of[n];
      if (w >= windows) continue;
      const uint8_t* raw = buf + size_t{i} * kSlotSize;
      uint8_t* to = spill->Append(&spill->data_, w, n, kSlotHead + kRecordData);
      if (to == nullptr) return nullptr;
      std::memcpy(to, raw, kSlotPrefix);
      const size_t packed = PackSpaces(raw + kSlotPrefix, to + kSlotPrefix);
      spill->data_[w].pending -= static_cast<uint32_t>(kSpaceMap + kRecordData - packed);
      const uint32_t link = coding::GetU32(raw + 1);
      if (!(raw[0] & kStatusDeleted) && link != 0 && link <= from.memo_blocks &&
          memo_of[link] == kNoWindow) {
        memo_of[link] = w;
      }
    }
    if (whole < count) break;  // the file ends early: those slots are fetched as before
  }
  for (size_t w = 0; w < windows; ++w) {
    if (!spill->Flush(&spill->data_, w)) return nullptr;
  }

  // The memo blocks, front to back, where some window wants one.
  const auto per_memo_read = static_cast<uint32_t>(kSpillRead / kMemoBlockSize);
  for (uint64_t first = 1; first <= from.memo_blocks; first += per_memo_read) {
    const auto count =
        static_cast<uint32_t>(std::min<uint64_t>(per_memo_read, from.memo_blocks - first + 1));
    const uint16_t* of = memo_of + first;
    if (std::all_of(of, of + count, [](uint16_t w) { return w == kNoWindow; })) continue;
    size_t got = 0;
    if (!from.memo
             ->ReadThrough(kMemoHeaderSize + (first - 1) * kMemoBlockSize, buf,
                           size_t{count} * kMemoBlockSize, &got)
             .ok()) {
      return nullptr;
    }
    const auto whole = static_cast<uint32_t>(std::min<size_t>(count, got / kMemoBlockSize));
    for (uint32_t i = 0; i < whole; ++i) {
      const uint16_t w = of[i];
      if (w >= windows) continue;
      const uint8_t* raw = buf + size_t{i} * kMemoBlockSize;
      size_t used = kMemoBlockSize;
      for (uint64_t word = 0; used >= 8; used -= 8) {  // eight bytes at a time, then byte by byte
        std::memcpy(&word, raw + used - 8, 8);
        if (word != 0) break;
      }
      while (used > 0 && raw[used - 1] == 0) --used;
      uint8_t* to =
          spill->Append(&spill->memo_, w, static_cast<uint32_t>(first + i), kMemoHead + used);
      if (to == nullptr) return nullptr;
      to[0] = static_cast<uint8_t>(used);
      to[1] = static_cast<uint8_t>(used >> 8);
      std::memcpy(to + 2, raw, used);
    }
    if (whole < count) break;
  }
  for (size_t w = 0; w < windows; ++w) {
    if (!spill->Flush(&spill->memo_, w)) return nullptr;
  }
  spill->room_.reset();
  return spill;
}

bool WalkSpill::Read(const Stream& stream,
                     const std::function<void(const Chunk&, const uint8_t*)>& visit) {
  std::vector<platform::FilePart> parts;
  parts.reserve(stream.chunks.size());
  for (const Chunk& c : stream.chunks) parts.push_back({c.offset, c.bytes});
  std::vector<char> came(parts.size(), 0);
  (void)files_->ReadParts(*file_, parts, [&](size_t i, const uint8_t* bytes) {
    visit(stream.chunks[i], bytes);
    came[i] = 1;
  });
  return std::all_of(came.begin(), came.end(), [](char c) { return c != 0; });
}

namespace {

// Where the bytes of each of `wanted` (ascending by block) go in `file`'s window: put there now,
// at its place, the first of a block named twice only (the later steps find it there, as a fetch
// leaves it); null for the others, and where the place is taken.
std::vector<uint8_t*> PutAll(CachedFile& file, const std::vector<CachedFile::WindowBlock>& wanted) {
  std::vector<uint8_t*> to(wanted.size(), nullptr);
  for (size_t j = 0; j < wanted.size(); ++j) {
    if (j > 0 && wanted[j - 1].block == wanted[j].block) continue;
    to[j] = file.PutInWindow(wanted[j].block, wanted[j].place);
  }
  return to;
}

// The first of `wanted` at or after block `number`.
size_t FirstFrom(const std::vector<CachedFile::WindowBlock>& wanted, uint32_t number) {
  return static_cast<size_t>(
      std::lower_bound(wanted.begin(), wanted.end(), number,
                       [](const CachedFile::WindowBlock& b, uint32_t n) { return b.block < n; }) -
      wanted.begin());
}

// What did not come: taken back from the window, and left in *rest with what had no place.
void Settle(CachedFile& file, const std::vector<CachedFile::WindowBlock>& wanted,
            const std::vector<uint8_t*>& to, const std::vector<char>& came,
            std::vector<CachedFile::WindowBlock>* rest) {
  std::vector<size_t> missing;
  bool first_came = false;
  for (size_t j = 0; j < wanted.size(); ++j) {
    const bool again = j > 0 && wanted[j - 1].block == wanted[j].block;
    if (!again) first_came = came[j] != 0;
    if (first_came) continue;
    if (to[j] != nullptr) missing.push_back(wanted[j].place);
    rest->push_back(wanted[j]);
  }
  file.WithdrawFromWindow(missing);
}

}  // namespace

bool WalkSpill::PutSlots(size_t w, CachedFile& data,
                         const std::vector<CachedFile::WindowBlock>& slots,
                         std::vector<CachedFile::WindowBlock>* rest,
                         std::vector<CachedFile::WindowBlock>* memo_blocks) {
  const std::vector<uint8_t*> to = PutAll(data, slots);
  std::vector<char> came(slots.size(), 0);
  std::vector<uint32_t> links(slots.size(), 0);
  // Each chunk's records are its own: the readers write apart.
  const bool ok =
      w < data_.size() && Read(data_[w], [&](const Chunk& c, const uint8_t* bytes) {
        size_t j = FirstFrom(slots, c.first);
        for (size_t at = 0; at + 4 + kSlotPrefix <= c.bytes && j < slots.size();) {
          const uint32_t n = coding::GetU32(bytes + at);
          const uint8_t* raw = bytes + at + 4;
          const size_t avail = c.bytes - at - 4 - kSlotPrefix;
          while (j < slots.size() && slots[j].block < n) ++j;
          const bool wanted = j < slots.size() && slots[j].block == n && to[j] != nullptr;
          uint8_t record[kRecordData];
          const size_t packed =
              UnpackSpaces(raw + kSlotPrefix, avail, wanted ? to[j] + kSlotPrefix : record);
          if (packed == 0) break;
          at += 4 + kSlotPrefix + packed;
          if (!wanted) continue;
          std::memcpy(to[j], raw, kSlotPrefix);
          if (!(raw[0] & kStatusDeleted)) links[j] = coding::GetU32(raw + 1);
          came[j] = 1;
        }
      });
  Settle(data, slots, to, came, rest);
  for (size_t j = 0; j < slots.size(); ++j) {
    if (came[j] && links[j] != 0) memo_blocks->push_back({links[j], slots[j].place});
  }
  return ok;
}

bool WalkSpill::PutMemos(size_t w, CachedFile& memo,
                         const std::vector<CachedFile::WindowBlock>& blocks,
                         std::vector<CachedFile::WindowBlock>* rest) {
  const std::vector<uint8_t*> to = PutAll(memo, blocks);
  std::vector<char> came(blocks.size(), 0);
  const bool ok = w < memo_.size() && Read(memo_[w], [&](const Chunk& c, const uint8_t* bytes) {
                    size_t j = FirstFrom(blocks, c.first);
                    for (size_t at = 0; at + kMemoHead <= c.bytes && j < blocks.size();) {
                      const uint32_t b = coding::GetU32(bytes + at);
                      const size_t used =
                          std::min<size_t>(bytes[at + 4] | (bytes[at + 5] << 8), kMemoBlockSize);
                      const uint8_t* raw = bytes + at + kMemoHead;
                      if (at + kMemoHead + used > c.bytes) break;
                      at += kMemoHead + used;
                      while (j < blocks.size() && blocks[j].block < b) ++j;
                      if (j == blocks.size() || blocks[j].block != b || to[j] == nullptr) continue;
                      std::memcpy(to[j], raw, used);
                      std::memset(to[j] + used, 0, kMemoBlockSize - used);
                      came[j] = 1;
                    }
                  });
  Settle(memo, blocks, to, came, rest);
  return ok;
}

}  // namespace rollbook::store
