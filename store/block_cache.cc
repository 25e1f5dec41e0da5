#include "store/block_cache.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace rollbook::store {

namespace {

void Overlay(const std::vector<StagedWrite>& writes, uint64_t offset, uint8_t* buf, size_t n) {
  for (const StagedWrite& w : writes) {
    uint64_t a = std::max(offset, w.offset);
    uint64_t b = std::min(offset + n, w.offset + w.bytes.size());
    if (a < b) std::memcpy(buf + (a - offset), w.bytes.data() + (a - w.offset), b - a);
  }
}

}  // namespace

CachedFile::CachedFile(std::unique_ptr<platform::File> base, uint32_t head, uint32_t block)
    : base_(std::move(base)), head_(head), block_(block), window_(block) {}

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

uint64_t CachedFile::BlockOf(uint64_t offset) const {
  return offset < head_ ? 0 : 1 + (offset - head_) / block_;
}

uint8_t* CachedFile::Lookup(uint64_t index) {
  if (index == 0) return head_valid_ ? head_bytes_.data() : nullptr;
  const size_t set = SetOf(index);
  Set& s = sets_[set];
  for (int w = 0; w < kWays; ++w) {
    if (s.tag[w] == index + 1) {
      s.used[w] = ++clock_;
      return data_.get() + (set * kWays + w) * block_;
    }
  }
  return nullptr;
}

uint8_t* CachedFile::Fill(uint64_t index, platform::IoStatus* status) {
  Span span = BlockSpan(index);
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

void CachedFile::ReserveWindow(size_t places, platform::FileSystem* files) {
  window_.Reserve(places);
  files_ = places > 0 ? files : nullptr;
  if (places == 0) {
    scratch_.clear();
    scratch_.shrink_to_fit();
  }
}

void CachedFile::SortByBlock(std::vector<WindowBlock>* blocks) {
  // A window's blocks are many and their numbers small: a radix sort, a digit of 11 bits a pass
  // from the lowest, as many passes as the highest block has digits (two for a million).
  constexpr int kDigit = 11;
  constexpr size_t kValues = size_t{1} << kDigit;
  // In order already, often: a file written front to back gives its records' memos in the order
  // of the records.
  if (std::is_sorted(blocks->begin(), blocks->end(),
                     [](const auto& a, const auto& b) { return a.block < b.block; })) {
    return;
  }
  uint64_t highest = 0;
  for (const WindowBlock& b : *blocks) highest = std::max(highest, b.block);
  if (blocks->size() < 64) {
    std::stable_sort(blocks->begin(), blocks->end(),
                     [](const auto& a, const auto& b) { return a.block < b.block; });
    return;
  }
  std::vector<WindowBlock> other(blocks->size());
  std::vector<size_t> at(kValues);
  for (int shift = 0; shift < 64 && (highest >> shift) != 0; shift += kDigit) {
    std::fill(at.begin(), at.end(), 0);
    for (const WindowBlock& b : *blocks) ++at[(b.block >> shift) & (kValues - 1)];
    size_t sum = 0;
    for (size_t& n : at) sum += std::exchange(n, sum);
    for (const WindowBlock& b : *blocks) other[at[(b.block >> shift) & (kValues - 1)]++] = b;
    blocks->swap(other);
  }
}

platform::IoStatus CachedFile::Fetch(const std::vector<WindowBlock>& blocks, const Landed& landed) {
  if (block_ == 0 || window_.room() == 0) return {};
  uint64_t size = 0;
  platform::IoStatus status = BaseSize(&size);
  if (!status.ok()) return status;
  auto start_of = [&](size_t j) { return BlockSpan(blocks[j].block).start; };
  // The runs, as parts of the file, and where each block of a run is to go: it is put at its
  // place before it is read (null: held already, or its place taken), and taken back when its
  // run does not come.
  struct Run {
    size_t first, last;
  };
  std::vector<platform::FilePart> parts;
  std::vector<Run> runs;
  std::vector<uint8_t*> to(blocks.size(), nullptr);
  // A window filled whole in one fetch (a long walk's records or memos) holds nothing else: a
  // block is new to it unless it is the one before it again (a damaged file naming a block
  // twice), and its tags wait until a lookup needs them.
  const bool whole = window_.empty() && blocks.size() * 8 >= window_.room();
  auto put = [&](size_t j) {
    if (!whole) return window_.Put(blocks[j].block, blocks[j].place);
    if (j > 0 && blocks[j - 1].block == blocks[j].block) return static_cast<uint8_t*>(nullptr);
    return window_.PutNew(blocks[j].block, blocks[j].place);
  };
  size_t i = 0;
  while (i < blocks.size()) {
    const uint64_t first = blocks[i].block;
    const uint64_t start = start_of(i);
    if (first == 0 || start + block_ > size || blocks[i].place >= window_.room() ||
        (!whole && window_.Holds(first))) {
      ++i;
      continue;
    }
    // The run: the blocks after `first` near enough to be read with it, in one read.
    size_t last = i;
    for (size_t j = i + 1; j < blocks.size(); ++j) {
      const uint64_t at = start_of(j);
      if (at < start_of(last) + block_ || at + block_ > size || at + block_ - start > kFetchRun ||
          at - (start_of(last) + block_) > kFetchGap) {
        break;
      }
      last = j;
    }
    for (size_t j = i; j <= last; ++j) to[j] = put(j);
    parts.push_back({start, static_cast<size_t>(start_of(last) + block_ - start)});
    runs.push_back({i, last});
    i = last + 1;
  }
  // Each run's blocks copied to their places: the runs' places are their own, so runs read side
  // by side write apart.
  std::vector<char> came(parts.size(), 0);
  auto use = [&](size_t r, const uint8_t* bytes) {
    for (size_t j = runs[r].first; j <= runs[r].last; ++j) {
      if (to[j] == nullptr) continue;
      std::memcpy(to[j], bytes + (start_of(j) - parts[r].offset), block_);
      if (landed) landed(j, to[j]);
    }
    came[r] = 1;
  };
  if (staging_ || files_ == nullptr) {
    // Staged writes are in no file system's reads: the runs are read through them, in turn.
    for (size_t r = 0; r < parts.size(); ++r) {
      if (scratch_.size() < parts[r].n) {
        scratch_.resize(std::max(parts[r].n, std::min(kFetchRun, 2 * parts[r].n)));
      }
      size_t got = 0;
      status = BaseRead(parts[r].offset, scratch_.data(), parts[r].n, &got);
      if (!status.ok()) break;
      if (got == parts[r].n) use(r, scratch_.data());
    }
  } else {
    status = files_->ReadParts(*base_, parts, use);
  }
  std::vector<size_t> missing;
  for (size_t r = 0; r < runs.size(); ++r) {
    if (came[r]) continue;
    for (size_t j = runs[r].first; j <= runs[r].last; ++j) {
      if (to[j] != nullptr) missing.push_back(blocks[j].place);
    }
  }
  window_.Withdraw(missing);
  return status;
}

platform::IoStatus CachedFile::ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) {
  if (!window_.empty()) {
    uint64_t index = BlockOf(offset);
    Span span = BlockSpan(index);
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
  if (staging_) {
    const uint8_t* in = static_cast<const uint8_t*>(buf);
    staged_.push_back({offset, std::vector<uint8_t>(in, in + n)});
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
  platform::IoStatus status = base_->Truncate(size);
  Forget();
  return status;
}

platform::IoStatus CachedFile::Size(uint64_t* size) {
  if (!sets_.empty() && size_known_) {
    *size = size_;
    return {};
  }
  return BaseSize(size);
}

platform::IoStatus CachedFile::BaseSize(uint64_t* size) {
  platform::IoStatus status = base_->Size(size);
  if (status.ok() && staging_) *size = std::max(*size, staged_end_);
  return status;
}

platform::IoStatus ReadWithWrites(platform::File& base, const std::vector<StagedWrite>& writes,
                                  uint64_t end, uint64_t offset, void* buf, size_t n, size_t* got) {
  platform::IoStatus status = base.ReadAt(offset, buf, n, got);
  if (!status.ok() || writes.empty()) return status;
  // Staged bytes past the file's end make it longer; a gap before them reads as zeros.
  uint64_t stop = std::min<uint64_t>(offset + n, std::max<uint64_t>(offset + *got, end));
  if (stop > offset + *got) {
    std::memset(static_cast<uint8_t*>(buf) + *got, 0, static_cast<size_t>(stop - offset - *got));
    *got = static_cast<size_t>(stop - offset);
  }
  Overlay(writes, offset, static_cast<uint8_t*>(buf), *got);
  return status;
}

platform::IoStatus CachedFile::BaseRead(uint64_t offset, void* buf, size_t n, size_t* got) {
  if (!staging_) return base_->ReadAt(offset, buf, n, got);
  return ReadWithWrites(*base_, staged_, staged_end_, offset, buf, n, got);
}

void CachedFile::Coalesce() {
  if (staged_.size() < 2) return;
  std::vector<size_t> by_offset(staged_.size());
  for (size_t i = 0; i < by_offset.size(); ++i) by_offset[i] = i;
  std::stable_sort(by_offset.begin(), by_offset.end(),
                   [&](size_t a, size_t b) { return staged_[a].offset < staged_[b].offset; });
  std::vector<StagedWrite> runs;
  std::vector<uint64_t> ends;
  for (size_t k : by_offset) {
    const StagedWrite& w = staged_[k];
    const uint64_t end = w.offset + w.bytes.size();
    if (!runs.empty() && w.offset <= ends.back()) {
      ends.back() = std::max(ends.back(), end);
    } else {
      runs.push_back({w.offset, {}});
      ends.push_back(end);
    }
  }
  for (size_t r = 0; r < runs.size(); ++r) {
    runs[r].bytes.resize(static_cast<size_t>(ends[r] - runs[r].offset));
  }
  // Laid in the order written, each into the run that holds it.
  for (const StagedWrite& w : staged_) {
    auto run = std::upper_bound(runs.begin(), runs.end(), w.offset,
                                [](uint64_t at, const StagedWrite& r) { return at < r.offset; });
    --run;
    std::copy(w.bytes.begin(), w.bytes.end(), run->bytes.begin() + (w.offset - run->offset));
  }
  staged_ = std::move(runs);
}

platform::IoStatus CachedFile::Apply() {
  staging_ = false;
  platform::IoStatus status;
  for (const StagedWrite& w : staged_) {
    status = base_->WriteAt(w.offset, w.bytes.data(), w.bytes.size());
    if (!status.ok()) break;
  }
  staged_.clear();
  staged_end_ = 0;
  if (!status.ok()) Forget();
  return status;
}

void CachedFile::Discard() {
  staging_ = false;
  bool had = !staged_.empty();
  staged_.clear();
  staged_end_ = 0;
  if (had) Forget();
}

}  // namespace rollbook::store
