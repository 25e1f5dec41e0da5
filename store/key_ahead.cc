// Reading a key ahead of a long walk: the records of the entries to come, and the leaves on the
// way fetched in runs.
#include <algorithm>
#include <climits>
#include <functional>

#include "store/block_cache.h"
#include "store/coding.h"
#include "store/key_file.h"

namespace rollbook::store {

using key_detail::KeyNode;

bool KeyFile::ReadAhead(uint32_t n, int direction, RunsAhead* runs, NodeAhead* node) {
  if (n == 0 || n > header_.highest) return false;
  auto take = [node](const KeyNode& from) {
    node->count = from.count;
    node->next = from.next;
    node->prev = from.prev;
    for (int i = 0; i < from.count; ++i) node->records[i] = from.entries[i].record;
  };
  if (auto p = pending_.find(n); p != pending_.end()) {
    take(p->second);
    return true;
  }
  if (auto c = cache_.find(n); c != cache_.end()) {
    take(c->second);
    return true;
  }
  const uint64_t block = file_->BlockOf(uint64_t{n} * kNodeSize);
  if (!file_->Fetched(block)) {
    // A key built in order lays its leaves one after another: where the chain goes on past the
    // last run, the next run is twice as long (up to kLeavesAhead). A leaf split since lies
    // elsewhere (at the end of the file): it is fetched alone, and the chain's return to the run
    // it left goes on as before; a second node straight after one fetched alone starts a run.
    uint32_t length = 1;
    if (n == runs->expect) {
      length = std::min(2 * runs->length, kLeavesAhead);
    } else if (n == runs->aside) {
      length = 2;
    }
    uint32_t first = n, last = n;
    if (direction > 0) {
      last = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{n} + length - 1, header_.highest));
    } else {
      first = n > length ? n - length + 1 : 1;
    }
    if (length > 1) {
      runs->length = length;
      runs->expect = direction > 0 ? last + 1 : first - 1;
    } else {
      runs->aside = direction > 0 ? n + 1 : n - 1;
    }
    if (file_->window_count() + (last - first + 1) > file_->window_room()) file_->ClearWindow();
    // Node n and the ones after it (before it, walking back), at the places after the ones in
    // use.
    std::vector<CachedFile::WindowBlock> blocks;
    for (uint32_t m = first; m <= last; ++m) {
      size_t place = file_->window_count() + (direction > 0 ? m - first : last - m);
      blocks.push_back({file_->BlockOf(uint64_t{m} * kNodeSize), static_cast<uint32_t>(place)});
    }
    if (!file_->Fetch(blocks).ok()) return false;
  }
  key_detail::NodeBytes bytes;
  size_t got = 0;
  if (!file_->ReadAt(uint64_t{n} * kNodeSize, bytes.data(), kNodeSize, &got).ok()) return false;
  // As DecodeNode reads a node (key_node.h), its key values left out.
  const int count = bytes[key_detail::kNodeCount];
  if (got != kNodeSize || count > max_) return false;
  node->count = count;
  node->next = coding::GetU32(bytes.data() + key_detail::kNodeNext);
  node->prev = coding::GetU32(bytes.data() + key_detail::kNodePrev);
  for (int i = 0; i < count; ++i) {
    node->records[i] = coding::GetU32(bytes.data() + key_detail::kNodeEntries + i * kEntryLength);
  }
  return true;
}

void KeyFile::RecordsAhead(const KeyPosition& pos, int direction, size_t count,
                           std::vector<uint32_t>* records) {
  if (count == 0) return;
  const size_t stop = records->size() + count;
  ForRecordsAhead(pos, direction, [&](uint32_t record) {
    records->push_back(record);
    return records->size() < stop;
  });
}

void KeyFile::ForRecordsAhead(const KeyPosition& pos, int direction,
                              const std::function<bool(uint32_t)>& take) {
  file_->ClearWindow();
  const uint64_t limit = StepLimit();
  uint32_t leaf = pos.leaf;
  int i = pos.index + direction;
  NodeAhead node;
  RunsAhead runs;
  for (uint64_t steps = 0;; ++steps) {
    if (steps > limit || !ReadAhead(leaf, direction, &runs, &node)) return;
    if (direction > 0) {
      for (i = std::max(i, 0); i < node.count; ++i) {
        if (!take(node.records[i])) return;
      }
    } else {
      for (i = std::min(i, node.count - 1); i >= 0; --i) {
        if (!take(node.records[i])) return;
      }
    }
    uint32_t to = direction > 0 ? node.next : node.prev;
    if (to == 0) return;
    leaf = to;
    i = direction > 0 ? 0 : INT_MAX;
  }
}

}  // namespace rollbook::store
