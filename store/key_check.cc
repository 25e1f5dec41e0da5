// The key file checker: walks the tree level by level from the root, following child entries,
// and reports every broken invariant in plain words. Reads only; never stops the program.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "store/block_cache.h"
#include "store/key_file.h"

namespace rollbook::store {

using key_detail::KeyNode;
using key_detail::NodeBytes;

namespace {

std::string Node(uint32_t n) { return "node " + std::to_string(n); }

// A node of the level being checked, as its parent named it.
struct Slot {
  uint32_t node;
  uint32_t parent;  // 0 for the root
  KeyValue key;     // the parent's entry for it (unused for the root)
};

}  // namespace

namespace {

// What the walk of the tree found, for the checks against the header.
struct Walked {
  std::vector<bool> seen;  // by node number up to the highest: every node reached from the root
  uint64_t leaf_entries = 0;
  bool have_first = false;
  KeyEntry first{}, last{};
  uint32_t last_node_of_leaves = 0;
};

using Say = std::function<void(const std::string&)>;

// What the phases read: the header, the node capacity it gives, and the nodes' file.
struct Tree {
  const key_detail::KeyHeader& header;
  int max;
  CachedFile& file;
};

// Raw bytes of node n; false (with *why) instead of fatal.
bool ReadRaw(const Tree& f, uint32_t n, NodeBytes* out, std::string* why) {
  size_t got = 0;
  platform::IoStatus st = f.file.ReadAt(uint64_t{n} * kNodeSize, out->data(), kNodeSize, &got);
  if (!st.ok()) {
    *why = "cannot be read (error " + std::to_string(st.dos) + ")";
    return false;
  }
  if (got != kNodeSize) {
    *why = "lies beyond the end of the file";
    return false;
  }
  return true;
}

// The file's size against the header, and the header's own numbers. False when the tree cannot
// be walked at all.
bool CheckShape(const Tree& f, const Say& say, uint64_t* nodes_in_file) {
  const key_detail::KeyHeader& h = f.header;
  uint64_t size = 0;
  platform::IoStatus st = f.file.Size(&size);
  if (!st.ok()) {
    say("the size cannot be read (error " + std::to_string(st.dos) + ")");
    return false;
  }
  *nodes_in_file = size / kNodeSize;  // node 0, the header, included
  if (size % kNodeSize != 0) say("the file size " + std::to_string(size) + " is not whole nodes");
  if (h.highest + uint64_t{1} > *nodes_in_file) {
    say("the header names " + Node(h.highest) + " as the highest, but the file holds nodes up to " +
        std::to_string(*nodes_in_file == 0 ? 0 : *nodes_in_file - 1));
  }
  auto in_range = [&](uint32_t n) { return n != 0 && n <= h.highest; };
  if (!in_range(h.root)) {
    say("the root " + Node(h.root) + " is out of range");
    return false;
  }
  if (!in_range(h.last_leaf)) say("the last leaf " + Node(h.last_leaf) + " is out of range");
  if (h.height == 0) {
    say("the height is 0");
    return false;
  }
  return true;
}

// One level, left to right: each node's links, parent, entries and order; the children found
// (upper levels) are returned as the next level.
std::deque<Slot> CheckLevel(const Tree& f, const std::deque<Slot>& level, bool leaves,
                            const Say& say, Walked* w,
                            const std::function<void(const KeyEntry&)>& each) {
  const key_detail::KeyHeader& h = f.header;
  auto in_range = [&](uint32_t n) { return n != 0 && n <= h.highest; };
  std::deque<Slot> below;  // a deque: a level of leaves grows without being copied
  bool have_prev_entry = false;
  KeyEntry prev_entry{};
  for (size_t i = 0; i < level.size(); ++i) {
    const Slot& slot = level[i];
    const uint32_t n = slot.node;
    NodeBytes raw;
    std::string why;
    if (!ReadRaw(f, n, &raw, &why)) {
      say(Node(n) + " " + why);
      continue;
    }
    KeyNode node;
    if (!key_detail::DecodeNode(raw.data(), f.max, &node)) {
      say(Node(n) + " holds " + std::to_string(raw[0]) + " entries, more than " +
          std::to_string(f.max));
      continue;
    }
    if (!key_detail::NodeTailIsZero(raw.data(), node.count)) {
      say(Node(n) + " has non-zero bytes after its entries");
    }
    if (node.parent != slot.parent) {
      say(Node(n) + " names " + Node(node.parent) + " as its parent instead of " +
          Node(slot.parent));
    }
    uint32_t want_prev = i > 0 ? level[i - 1].node : 0;
    uint32_t want_next = i + 1 < level.size() ? level[i + 1].node : 0;
    if (node.prev != want_prev) {
      say(Node(n) + " links back to " + Node(node.prev) + " instead of " + Node(want_prev));
    }
    if (node.next != want_next) {
      say(Node(n) + " links on to " + Node(node.next) + " instead of " + Node(want_next));
    }
    if (node.count == 0) {
      if (!(leaves && n == h.root)) say(Node(n) + " is empty");
      if (leaves) w->last_node_of_leaves = n;
      continue;
    }
    if (slot.parent != 0 && key_detail::CompareValue(slot.key, node.last().value) != 0) {
      say("the entry for " + Node(n) + " in " + Node(slot.parent) + " does not carry its last key");
    }
    for (int e = 0; e < node.count; ++e) {
      const KeyEntry& entry = node.entries[e];
      if (have_prev_entry) {
        int c = leaves ? key_detail::CompareEntry(prev_entry.value, prev_entry.record, entry.value,
                                                  entry.record)
                       : key_detail::CompareValue(prev_entry.value, entry.value);
        if (leaves ? c >= 0 : c > 0) {
          say("entry " + std::to_string(e + 1) + " of " + Node(n) + " is out of order");
        }
      }
      have_prev_entry = true;
      prev_entry = entry;
      if (leaves) {
        if (!w->have_first) w->first = entry;
        w->have_first = true;
        w->last = entry;
        ++w->leaf_entries;
        if (each) each(entry);
        if (entry.record == 0)
          say("entry " + std::to_string(e + 1) + " of " + Node(n) + " has record number 0");
      } else if (!in_range(entry.record)) {
        say("entry " + std::to_string(e + 1) + " of " + Node(n) + " points to " +
            Node(entry.record) + ", out of range");
      } else if (w->seen[entry.record]) {
        say(Node(entry.record) + " is pointed to twice (again from " + Node(n) + ")");
      } else {
        w->seen[entry.record] = true;
        below.push_back({entry.record, n, entry.value});
      }
    }
    if (leaves) w->last_node_of_leaves = n;
  }
  return below;
}

// The header's counts and ends against what the walk found.
void CheckHeaderAgainst(const key_detail::KeyHeader& h, const Walked& w, const Say& say) {
  if (w.leaf_entries != h.entries) {
    say("the header counts " + std::to_string(h.entries) + " entries, the leaves hold " +
        std::to_string(w.leaf_entries));
  }
  if (w.last_node_of_leaves != 0 && w.last_node_of_leaves != h.last_leaf) {
    say("the header names " + Node(h.last_leaf) + " as the last leaf instead of " +
        Node(w.last_node_of_leaves));
  }
  uint32_t want_first = w.have_first ? w.first.record : 0;
  uint32_t want_last = w.have_first ? w.last.record : 0;
  if (h.first_record != want_first) {
    say("the header's first record is " + std::to_string(h.first_record) + " instead of " +
        std::to_string(want_first));
  }
  if (h.last_record != want_last) {
    say("the header's last record is " + std::to_string(h.last_record) + " instead of " +
        std::to_string(want_last));
  }
}

// Nodes outside the tree are emptied ones and must be zero.
void CheckLooseNodes(const Tree& f, const Walked& w, uint64_t nodes_in_file, const Say& say) {
  uint64_t top = f.header.highest;
  if (nodes_in_file > 0 && top > nodes_in_file - 1) top = nodes_in_file - 1;
  for (uint64_t n = 1; n <= top; ++n) {
    if (w.seen[n]) continue;
    NodeBytes raw;
    std::string why;
    if (!ReadRaw(f, static_cast<uint32_t>(n), &raw, &why)) continue;
    for (uint8_t b : raw) {
      if (b != 0) {
        say(Node(static_cast<uint32_t>(n)) + " is not in the tree but is not zero");
        break;
      }
    }
  }
}

}  // namespace

void KeyFile::Check(std::vector<std::string>* findings,
                    const std::function<void(const KeyEntry&)>& each) {
  const Say say = [&](const std::string& what) { findings->push_back(path_ + ": " + what); };
  uint64_t nodes_in_file = 0;
  const Tree tree{header_, max_, *file_};
  if (!CheckShape(tree, say, &nodes_in_file)) return;
  Walked walked;
  walked.seen.assign(uint64_t{header_.highest} + 1, false);  // the root is in range
  walked.seen[header_.root] = true;
  std::deque<Slot> level{{header_.root, 0, KeyValue{}}};
  for (int depth = header_.height; depth >= 1 && !level.empty(); --depth)
    level = CheckLevel(tree, level, /*leaves=*/depth == 1, say, &walked, each);
  CheckHeaderAgainst(header_, walked, say);
  CheckLooseNodes(tree, walked, nodes_in_file, say);
}

}  // namespace rollbook::store
