#include "store/walk_spill.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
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

// The spaces a map of kSpaceMap bytes marks: its bits set, counted eight bytes at a time (a
// count byte by byte is gathered into vector registers through memory, and waits on it).
static_assert(kSpaceMap == 8 + 8 + 2);
size_t SpacesIn(const uint8_t* map) {
  uint64_t low = 0, high = 0;
  uint16_t tail = 0;
  std::memcpy(&low, map, 8);
  std::memcpy(&high, map + 8, 8);
  std::memcpy(&tail, map + 16, 2);
  return static_cast<size_t>(std::popcount(low) + std::popcount(high) + std::popcount(tail));
}

// The bytes PackSpaces wrote at `in` (of `avail` bytes) back into `data`; how many it read, 0
// when they do not fit in `avail`.
size_t UnpackSpaces(const uint8_t* in, size_t avail, uint8_t* data) {
  if (avail < kSpaceMap) return 0;
  const size_t others = kRecordData - SpacesIn(in);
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
      // Spaces, then each byte that is not one at its place: as many turns as there are such
      // bytes, and no branch on each byte's kind.
      std::memset(to, ' ', 8);
      for (unsigned keep = ~bits & 0xFFu; keep != 0; keep &= keep - 1) {
        to[std::countr_zero(keep)] = rest[k++];
      }
    }
  }
  return kSpaceMap + others;
}

}  // namespace

// The entries one reader of a Lay has laid out and not yet written: a chunk's room per window,
// and the scratch file it alone writes (null: none could be made).
struct WalkSpill::Writer {
  std::unique_ptr<platform::LargeBuffer> room;
  uint32_t index = 0;  // of its scratch file
  Scratch* scratch = nullptr;
  std::vector<uint32_t> pending;
  std::vector<std::vector<Chunk>> chunks;  // written, per window
};

bool WalkSpill::Flush(Writer* writer, size_t w) {
  const uint32_t n = writer->pending[w];
  if (n == 0) return true;
  if (writer->scratch == nullptr) return false;
  const uint64_t offset = writer->scratch->end;
  if (!writer->scratch->file->WriteAt(offset, writer->room->data() + w * chunk_, n).ok()) {
    return false;
  }
  writer->scratch->end += n;
  writer->chunks[w].push_back({offset, n, writer->index});
  writer->pending[w] = 0;
  return true;
}

bool WalkSpill::Lay(platform::File& file, const Kind& kind, std::vector<Stream>* streams) {
  const size_t windows = streams->size();
  // Parts of up to kSpillPart bytes, read side by side where the file system reads so; each
  // reader lays out the parts it reads into rooms of its own (a chunk per window, written when
  // full), so that a chunk holds entries in the order of the file.
  // A small file is cut into parts of 16 KiB and more, so that it too is read side by side.
  const uint64_t total = uint64_t{kind.count} * kind.unit;
  const auto per_part = static_cast<uint32_t>(std::max<uint64_t>(
      1, std::clamp<uint64_t>(total / 32, uint64_t{16} << 10, kSpillPart) / kind.unit));
  std::vector<platform::FilePart> parts;
  std::vector<uint32_t> firsts;
  for (uint64_t first = 1; first <= kind.count; first += per_part) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(per_part, kind.count - first + 1));
    if (kind.wanted && !kind.wanted(static_cast<uint32_t>(first), n)) continue;
    parts.push_back({kind.base + (first - 1) * kind.unit, size_t{n} * kind.unit});
    firsts.push_back(static_cast<uint32_t>(first));
  }
  // Scratch files made by an earlier Lay are taken again, one for each reader: the list does not
  // move while the readers write.
  std::mutex mutex;  // guards `readers` and the making of scratch files
  std::vector<std::pair<std::thread::id, std::unique_ptr<Writer>>> readers;
  std::vector<std::unique_ptr<Scratch>> made;  // while the readers run; then appended
  auto writer_of_this_thread = [&]() -> Writer* {
    std::lock_guard<std::mutex> lock(mutex);
    const std::thread::id me = std::this_thread::get_id();
    for (auto& [id, writer] : readers) {
      if (id == me) return writer.get();
    }
    auto writer = std::make_unique<Writer>();
    writer->index = static_cast<uint32_t>(readers.size());
    if (writer->index < scratch_.size()) {
      writer->scratch = &scratch_[writer->index];
    } else {
      // Kept when it could not be made, so that the files stay at their writers' indexes.
      auto scratch = std::make_unique<Scratch>();
      if (!files_->CreateScratch(ScratchName(writer->index), &scratch->file).ok()) {
        scratch->file.reset();
      }
      if (scratch->file) writer->scratch = scratch.get();
      made.push_back(std::move(scratch));
    }
    writer->room = platform::LargeBuffer::Allocate(windows * chunk_, /*large_pages=*/false);
    writer->pending.assign(windows, 0);
    writer->chunks.resize(windows);
    readers.emplace_back(me, std::move(writer));
    return readers.back().second.get();
  };
  std::vector<char> done(parts.size(), 0);
  const size_t entry = 8 + kind.max_entry;
  platform::IoStatus status = files_->ReadParts(file, parts, [&](size_t i, const uint8_t* bytes) {
    Writer* writer = writer_of_this_thread();
    if (!writer->room) return;
    const auto n = static_cast<uint32_t>(parts[i].n / kind.unit);
    for (uint32_t k = 0; k < n; ++k) {
      const uint8_t* raw = bytes + size_t{k} * kind.unit;
      const uint32_t number = firsts[i] + k;
      const uint32_t rank = kind.route(number, raw);
      if (rank == kNoRank || rank / entries_ >= windows) continue;
      const size_t w = rank / entries_;
      if (writer->pending[w] + entry > chunk_ && !Flush(writer, w)) return;
      uint8_t* to = writer->room->data() + w * chunk_ + writer->pending[w];
      coding::PutU32(to, number);
      coding::PutU32(to + 4, static_cast<uint32_t>(rank % entries_));
      writer->pending[w] += static_cast<uint32_t>(8 + kind.pack(raw, to + 8));
    }
    done[i] = 1;
  });
  bool ok = status.ok() && std::all_of(done.begin(), done.end(), [](char d) { return d != 0; });
  for (auto& [id, writer] : readers) {
    if (!writer->room) ok = false;
    for (size_t w = 0; ok && w < windows; ++w) ok = Flush(writer.get(), w);
    for (size_t w = 0; w < windows; ++w) {
      std::vector<Chunk>& to = (*streams)[w].chunks;
      to.insert(to.end(), writer->chunks[w].begin(), writer->chunks[w].end());
    }
  }
  // The new files, in the order of their writers' indexes.
  for (auto& scratch : made) {
    if (!scratch->file) ok = false;
    scratch_.push_back(std::move(*scratch));
  }
  return ok;
}

std::unique_ptr<WalkSpill> WalkSpill::Make(platform::FileSystem& files, const std::string& near,
                                           const Files& from, const uint32_t* rank_of,
                                           size_t entries, size_t windows, bool ahead) {
  if (windows == 0 || windows >= kNoWindow || entries == 0 || entries * windows >= kNoRank ||
      from.data->staging() || from.memo->staging()) {
    return nullptr;
  }
  std::unique_ptr<WalkSpill> spill(new WalkSpill());
  spill->files_ = &files;
  spill->near_ = near;
  spill->entries_ = entries;
  spill->ahead_allowed_ = ahead;
  spill->data_changes_ = from.data->changes();
  spill->memo_changes_ = from.memo->changes();
  // A chunk's room per window for each reader, kSpillRoom in all for eight readers, no less than
  // two entries; each chunk written in one write.
  spill->chunk_ = std::clamp<size_t>(
      kSpillRoom / 8 / windows, 2 * (4 + kSlotPrefix + kSpaceMap + kRecordData + kMemoBlockSize),
      size_t{256} << 10);
  spill->data_.resize(windows);
  spill->memo_.resize(windows);
  std::unique_ptr<platform::LargeBuffer> memo_window = platform::LargeBuffer::Allocate(
      (size_t{from.memo_blocks} + 1) * sizeof(uint32_t), /*large_pages=*/false);
  if (!memo_window) return nullptr;
  auto* memo_of = reinterpret_cast<uint32_t*>(memo_window->data());
  std::fill(memo_of, memo_of + size_t{from.memo_blocks} + 1, kNoRank);

  // The slots; each live slot's first memo block takes its record's rank (the first record to
  // claim a block, where a damaged file names one twice).
  Kind slots;
  slots.base = from.record_offset;
  slots.unit = kSlotSize;
  slots.count = from.slots;
  slots.max_entry = kSlotPrefix + kSpaceMap + kRecordData;
  slots.route = [&](uint32_t n, const uint8_t* raw) {
    const uint32_t rank = rank_of[n];
    const uint32_t link = coding::GetU32(raw + 1);
    if (rank != kNoRank && !(raw[0] & kStatusDeleted) && link != 0 && link <= from.memo_blocks) {
      uint32_t none = kNoRank;
      std::atomic_ref<uint32_t>(memo_of[link]).compare_exchange_strong(none, rank);
    }
    return rank;
  };
  slots.pack = [](const uint8_t* raw, uint8_t* to) {
    std::memcpy(to, raw, kSlotPrefix);
    return kSlotPrefix + PackSpaces(raw + kSlotPrefix, to + kSlotPrefix);
  };
  if (!spill->Lay(from.data->base(), slots, &spill->data_)) return nullptr;

  // The memo blocks, where some window wants one.
  Kind memos;
  memos.base = kMemoHeaderSize;
  memos.unit = kMemoBlockSize;
  memos.count = from.memo_blocks;
  memos.max_entry = 2 + kMemoBlockSize;
  memos.wanted = [&](uint32_t first, uint32_t n) {
    const uint32_t* of = memo_of + first;
    return std::any_of(of, of + n, [](uint32_t rank) { return rank != kNoRank; });
  };
  memos.route = [&](uint32_t b, const uint8_t*) { return memo_of[b]; };
  memos.pack = [](const uint8_t* raw, uint8_t* to) {
    size_t used = kMemoBlockSize;
    for (uint64_t word = 0; used >= 8; used -= 8) {  // eight bytes at a time, then byte by byte
      std::memcpy(&word, raw + used - 8, 8);
      if (word != 0) break;
    }
    while (used > 0 && raw[used - 1] == 0) --used;
    to[0] = static_cast<uint8_t>(used);
    to[1] = static_cast<uint8_t>(used >> 8);
    std::memcpy(to + 2, raw, used);
    return 2 + used;
  };
  if (!spill->Lay(from.memo->base(), memos, &spill->memo_)) return nullptr;
  return spill;
}

std::string WalkSpill::ScratchName(uint32_t index) const {
  if (index == 0) return near_;
  // The reader's number before the name's extension: ADDRES.WLK, ADDRES1.WLK, ...
  const size_t dot = near_.rfind('.');
  const size_t at =
      dot == std::string::npos || near_.find('/', dot) != std::string::npos ? near_.size() : dot;
  return near_.substr(0, at) + std::to_string(index) + near_.substr(at);
}

bool WalkSpill::Read(const Stream& stream,
                     const std::function<void(const Chunk&, const uint8_t*)>& visit) {
  // The chunks of every scratch file read side by side in one call.
  std::vector<platform::FilePart> parts;
  parts.reserve(stream.chunks.size());
  for (const Chunk& c : stream.chunks) {
    if (c.scratch >= scratch_.size() || !scratch_[c.scratch].file) return false;
    parts.push_back({c.offset, c.bytes, scratch_[c.scratch].file.get()});
  }
  if (parts.empty()) return true;
  std::vector<char> came(parts.size(), 0);
  (void)files_->ReadParts(*parts.front().file, parts, [&](size_t i, const uint8_t* bytes) {
    visit(stream.chunks[i], bytes);
    came[i] = 1;
  });
  return std::all_of(came.begin(), came.end(), [](char c) { return c != 0; });
}

bool WalkSpill::Fill(size_t w, ReadWindow& data, ReadWindow& memo) {
  data.Clear();
  memo.Clear();
  if (w >= data_.size()) return false;
  // Each entry has a place of its own, and each chunk its own entries: the readers put apart.
  // An entry is put only whole; a place taken already (a damaged scratch) keeps what it holds.
  bool ok = Read(data_[w], [&](const Chunk& c, const uint8_t* bytes) {
    for (size_t at = 0; at + 8 + kSlotPrefix <= c.bytes;) {
      const uint32_t n = coding::GetU32(bytes + at);
      const uint32_t place = coding::GetU32(bytes + at + 4);
      const uint8_t* raw = bytes + at + 8;
      const size_t avail = c.bytes - at - 8 - kSlotPrefix;
      uint8_t* to = data.PutApart(n, place);
      uint8_t record[kRecordData];
      const size_t packed =
          UnpackSpaces(raw + kSlotPrefix, avail, to != nullptr ? to + kSlotPrefix : record);
      if (packed == 0) {
        if (to != nullptr) data.WithdrawApart(place);
        break;
      }
      at += 8 + kSlotPrefix + packed;
      if (to != nullptr) std::memcpy(to, raw, kSlotPrefix);
    }
  });
  ok = Read(memo_[w],
            [&](const Chunk& c, const uint8_t* bytes) {
              for (size_t at = 0; at + kMemoHead <= c.bytes;) {
                const uint32_t b = coding::GetU32(bytes + at);
                const uint32_t place = coding::GetU32(bytes + at + 4);
                const size_t used = bytes[at + 8] | (bytes[at + 9] << 8);
                if (used > kMemoBlockSize || at + kMemoHead + used > c.bytes) break;
                const uint8_t* raw = bytes + at + kMemoHead;
                at += kMemoHead + used;
                uint8_t* to = memo.PutApart(b, place);
                if (to == nullptr) continue;
                std::memcpy(to, raw, used);
                std::memset(to + used, 0, kMemoBlockSize - used);
              }
            }) &&
       ok;
  data.Recount();
  memo.Recount();
  return ok;
}

bool WalkSpill::FillNow(size_t w, CachedFile& data, CachedFile& memo) {
  return Fill(w, data.window(), memo.window());
}

void WalkSpill::FillAhead(size_t w, size_t places) {
  if (ahead_.joinable()) ahead_.join();
  if (!ahead_allowed_ || w >= data_.size() || places == 0) return;
  if (ahead_data_.room() != places) ahead_data_.Reserve(places);
  if (ahead_memo_.room() != places) ahead_memo_.Reserve(places);
  if (ahead_data_.room() != places || ahead_memo_.room() != places) return;  // no memory
  ahead_w_ = w;
  ahead_ok_ = false;
  try {
    ahead_ = std::thread([this] { ahead_ok_ = Fill(ahead_w_, ahead_data_, ahead_memo_); });
  } catch (const std::system_error&) {
    // No thread to be had: the walk fills the window when it gets there.
  }
}

bool WalkSpill::TakeAhead(size_t w, CachedFile& data, CachedFile& memo, bool* ok) {
  if (!ahead_.joinable()) return false;
  ahead_.join();
  if (ahead_w_ != w || ahead_data_.room() != data.window_room() ||
      ahead_memo_.room() != memo.window_room()) {
    return false;
  }
  data.SwapWindow(&ahead_data_);
  memo.SwapWindow(&ahead_memo_);
  *ok = ahead_ok_;
  return true;
}

void WalkSpill::StopAhead() {
  if (ahead_.joinable()) ahead_.join();
  ahead_data_.Reserve(0);
  ahead_memo_.Reserve(0);
}

WalkSpill::~WalkSpill() {
  if (ahead_.joinable()) ahead_.join();
}

}  // namespace rollbook::store
