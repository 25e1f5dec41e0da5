// A change's writes held back from the file until it is committed (block_cache.h): made one
// where they touch as they come, read through, then applied or discarded.
#include <algorithm>
#include <cstring>
#include <iterator>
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
  if (!staging_ || staged_.empty()) return base_->ReadAt(offset, buf, n, got);
  uint8_t* out = static_cast<uint8_t*>(buf);
  const uint64_t want_end = offset + n;
  // The first run that may overlap: the one that starts at or before the offset, else the next.
  auto run = staged_.upper_bound(offset);
  if (run != staged_.begin()) {
    auto before = std::prev(run);
    if (before->first + before->second.size() > offset) run = before;
  }
  // A read that one run holds whole (a key node written in this change) needs nothing of the
  // file.
  if (run != staged_.end() && run->first <= offset && run->first + run->second.size() >= want_end) {
    if (n > 0) std::memcpy(out, run->second.data() + (offset - run->first), n);
    *got = n;
    return {};
  }
  platform::IoStatus status = base_->ReadAt(offset, buf, n, got);
  if (!status.ok()) return status;
  // Staged bytes past the file's end make it longer; a gap before them reads as zeros.
  const uint64_t stop =
      std::min<uint64_t>(want_end, std::max<uint64_t>(offset + *got, staged_end_));
  if (stop > offset + *got) {
    std::memset(out + *got, 0, static_cast<size_t>(stop - offset - *got));
    *got = static_cast<size_t>(stop - offset);
  }
  const uint64_t end = offset + *got;
  for (; run != staged_.end() && run->first < end; ++run) {
    const uint64_t a = std::max(offset, run->first);
    const uint64_t b = std::min<uint64_t>(end, run->first + run->second.size());
    if (a < b) {
      std::memcpy(out + (a - offset), run->second.data() + (a - run->first),
                  static_cast<size_t>(b - a));
    }
  }
  return status;
}

ptrdiff_t AddRun(StagedRuns* runs, uint64_t offset, const uint8_t* in, size_t n) {
  StagedRuns& staged = *runs;
  ptrdiff_t grown = 0;
  const uint64_t end = offset + n;
  // The first run the write touches: one that ends at or after its offset.
  auto first = staged.upper_bound(offset);
  if (first != staged.begin()) {
    auto before = std::prev(first);
    if (before->first + before->second.size() >= offset) first = before;
  }
  if (first == staged.end() || first->first > end) {
    staged.emplace_hint(first, offset, std::vector<uint8_t>(in, in + n));
    return static_cast<ptrdiff_t>(n);
  }
  // The runs it touches, one after another from `first`, and what they reach together.
  auto last = first;
  uint64_t reach = end;
  for (; last != staged.end() && last->first <= end; ++last) {
    reach = std::max<uint64_t>(reach, last->first + last->second.size());
  }
  auto copy_runs = [](auto from, auto to, std::vector<uint8_t>& into, uint64_t at) {
    for (auto r = from; r != to; ++r) {
      std::copy(r->second.begin(), r->second.end(),
                into.begin() + static_cast<std::ptrdiff_t>(r->first - at));
    }
  };
  auto sum_runs = [](auto from, auto to) {
    size_t sum = 0;
    for (auto r = from; r != to; ++r) sum += r->second.size();
    return sum;
  };
  if (first->first <= offset) {
    // Grows the first run in place (a file written onward from its end: the usual case).
    std::vector<uint8_t>& run = first->second;
    const uint64_t at = first->first;
    grown -= static_cast<ptrdiff_t>(sum_runs(first, last));
    run.resize(static_cast<size_t>(reach - at));
    copy_runs(std::next(first), last, run, at);
    if (n > 0) std::memcpy(run.data() + (offset - at), in, n);
    grown += static_cast<ptrdiff_t>(run.size());
    staged.erase(std::next(first), last);
    return grown;
  }
  std::vector<uint8_t> run(static_cast<size_t>(reach - offset));
  copy_runs(first, last, run, offset);
  if (n > 0) std::memcpy(run.data(), in, n);
  grown -= static_cast<ptrdiff_t>(sum_runs(first, last));
  grown += static_cast<ptrdiff_t>(run.size());
  auto hint = staged.erase(first, last);
  staged.emplace_hint(hint, offset, std::move(run));
  return grown;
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

platform::IoStatus CachedFile::Apply() {
  staging_ = false;
  platform::IoStatus status;
  for (const auto& [offset, bytes] : staged_) {
    status = base_->WriteAt(offset, bytes.data(), bytes.size());
    if (!status.ok()) break;
  }
  staged_.clear();
  staged_bytes_ = 0;
  staged_end_ = 0;
  if (!status.ok()) Forget();
  return status;
}

void CachedFile::Discard() {
  staging_ = false;
  bool had = !staged_.empty();
  if (had) ++changes_;
  staged_.clear();
  staged_bytes_ = 0;
  staged_end_ = 0;
  if (had) Forget();
}

}  // namespace rollbook::store
