// A long walk's window: its room, and the fetch of its blocks in runs read side by side
// (block_cache.h).
#include <algorithm>
#include <cstring>
#include <utility>

#include "store/block_cache.h"

namespace rollbook::store {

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

}  // namespace rollbook::store
