// A long walk's windows: each filled from the walk's spill while it is of use (walk_spill.h), and
// what it lacks fetched from the files in runs (block_cache.h).
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/large_buffer.h"
#include "store/addres_file_impl.h"
#include "store/coding.h"

namespace rollbook::store {

std::unique_ptr<WalkSpill> AddresFileImpl::SpillWalk(const KeyPosition& pos, int direction) {
  KeyFile& key = KeyOf(seq->key);
  const uint64_t entries = window_entries;
  // A walk of a few windows reads the files no more often by fetching: the spill would only add
  // its writes.
  if (key.entries() <= kSpillWindows * entries) return nullptr;
  const uint32_t slots = data->header().slots;
  std::unique_ptr<platform::LargeBuffer> room = platform::LargeBuffer::Allocate(
      (size_t{slots} + 1) * sizeof(uint32_t), /*large_pages=*/false);
  if (!room) return nullptr;
  auto* rank_of = reinterpret_cast<uint32_t*>(room->data());
  std::fill(rank_of, rank_of + size_t{slots} + 1, kNoRank);
  uint64_t rank = 0;
  key.ForRecordsAhead(pos, direction, [&](uint32_t n) {
    if (rank / entries >= kNoWindow) return false;  // the windows past these are fetched as before
    if (n != 0 && n <= slots && rank_of[n] == kNoRank) rank_of[n] = static_cast<uint32_t>(rank);
    ++rank;
    return true;
  });
  const uint64_t windows = (rank + entries - 1) / entries;
  if (windows <= kSpillWindows) return nullptr;
  WalkSpill::Files from{&data->cache(), data->header().record_offset, slots, &memo->cache(),
                        memo->block_count()};
  // Beside the data file, for a file system without a place of its own for scratch files.
  const std::string& path = data->path();
  const std::string near = path.substr(0, path.size() >= 4 ? path.size() - 4 : 0) + ".WLK";
  return WalkSpill::Make(files, near, from, rank_of, static_cast<size_t>(entries),
                         static_cast<size_t>(windows), files.ReadsBesideCalls());
}

void AddresFileImpl::FillWindow(const KeyPosition& pos, int direction) {
  KeyFile& key = KeyOf(seq->key);
  if (windows_filled == 0) {
    const SpillFrom here{seq->key, direction, pos, key.generation(), window_entries};
    if (!spill || !(spill_from == here)) {
      spill.reset();  // its scratch goes before the next is written
      spill = SpillWalk(pos, direction);
      spill_from = here;
    }
  }
  const size_t window = windows_filled++;
  std::vector<uint32_t> records;
  records.reserve(window_entries);
  key.RecordsAhead(pos, direction, window_entries, &records);
  window_left = records.size();
  CachedFile& data_cache = data->cache();
  CachedFile& memo_cache = memo->cache();
  WalkSpill::Files from{&data_cache, data->header().record_offset, data->header().slots,
                        &memo_cache, 0};
  if (spill && !spill->Current(from)) spill.reset();
  // Past its windows (the key grew since) the walk fetches as before; the spill stays for the
  // same walk again.
  WalkSpill* use = spill && window < spill->windows() ? spill.get() : nullptr;
  bool filled = false;  // the windows hold the spill's slots and memos of this window
  if (use) {
    bool ok = true;
    if (!use->TakeAhead(window, data_cache, memo_cache, &ok)) {
      ok = use->FillNow(window, data_cache, memo_cache);
    }
    filled = true;
    if (!ok) {  // its scratch failed: what came is used; the spill is not, from here on
      use = nullptr;
      spill.reset();
    }
  } else {
    data_cache.ClearWindow();
    memo_cache.ClearWindow();
  }
  // The next window filled from the spill while the walk steps through this one.
  if (use) use->FillAhead(window + 1, data_cache.window_room());

  // Each step's record at its place, and its first memo block: what the windows lack is fetched,
  // in the order of the file. A window the spill filled whole, with the key as it was laid out
  // from, lacks only what a damaged set names twice or outside its files (walk_spill.h): it is
  // not looked through, and such a step's lookup finds its record and memo where the window
  // holds them, else in the files.
  const bool whole = use != nullptr && key.generation() == spill_from.generation;
  std::vector<CachedFile::WindowBlock> rest;
  std::vector<CachedFile::WindowBlock> memo_blocks;
  rest.reserve(filled ? 0 : records.size());
  for (size_t i = 0; !whole && i < records.size(); ++i) {
    const uint32_t n = records[i];
    if (n == 0 || n > data->header().slots) continue;
    const uint8_t* copy = filled ? data_cache.FetchedAt(static_cast<uint32_t>(i), n) : nullptr;
    if (copy == nullptr) {
      rest.push_back({n, static_cast<uint32_t>(i)});
      continue;
    }
    const uint32_t link = copy[0] & kStatusDeleted ? 0 : coding::GetU32(copy + 1);
    if (link != 0 && memo_cache.FetchedAt(static_cast<uint32_t>(i), link) == nullptr) {
      memo_blocks.push_back({link, static_cast<uint32_t>(i)});
    }
  }
  records = {};
  CachedFile::SortByBlock(&rest);
  if (!rest.empty()) data->FetchAhead(rest, &memo_blocks);
  if (!memo_blocks.empty()) memo->FetchAhead(std::move(memo_blocks));
}

}  // namespace rollbook::store
