// A change's writes held back from the file until it is committed (block_cache.h): read through,
// made one where they touch, then applied or discarded.
#include <algorithm>
#include <cstring>
#include <utility>

#include "store/block_cache.h"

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

void CoalesceWrites(std::vector<StagedWrite>* writes) {
  std::vector<StagedWrite>& all = *writes;
  if (all.size() < 2) return;
  std::vector<size_t> by_offset(all.size());
  for (size_t i = 0; i < by_offset.size(); ++i) by_offset[i] = i;
  std::stable_sort(by_offset.begin(), by_offset.end(),
                   [&](size_t a, size_t b) { return all[a].offset < all[b].offset; });
  std::vector<StagedWrite> runs;
  std::vector<uint64_t> ends;
  for (size_t k : by_offset) {
    const StagedWrite& w = all[k];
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
  for (const StagedWrite& w : all) {
    auto run = std::upper_bound(runs.begin(), runs.end(), w.offset,
                                [](uint64_t at, const StagedWrite& r) { return at < r.offset; });
    --run;
    std::copy(w.bytes.begin(), w.bytes.end(), run->bytes.begin() + (w.offset - run->offset));
  }
  all = std::move(runs);
}

void CachedFile::Coalesce() { CoalesceWrites(&staged_); }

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
  if (had) ++changes_;
  staged_.clear();
  staged_end_ = 0;
  if (had) Forget();
}

}  // namespace rollbook::store
