// The key file checker: walks the tree level by level from the root, following child entries,
// and reports every broken invariant in plain words. Reads only; never stops the program.
#include <string>
#include <unordered_set>

#include "store/key_file_impl.h"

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

void KeyFile::Impl::Check(std::vector<std::string>* findings, std::vector<KeyEntry>* all) {
  auto say = [&](const std::string& what) { findings->push_back(path_ + ": " + what); };
  const key_detail::KeyHeader& h = header_;

  uint64_t size = 0;
  platform::IoStatus st = file_->Size(&size);
  if (!st.ok()) {
    say("the size cannot be read (error " + std::to_string(st.dos) + ")");
    return;
  }
  const uint64_t nodes_in_file = size / kNodeSize;  // node 0, the header, included
  if (size % kNodeSize != 0) say("the file size " + std::to_string(size) + " is not whole nodes");
  if (h.highest + uint64_t{1} > nodes_in_file) {
    say("the header names " + Node(h.highest) + " as the highest, but the file holds nodes up to " +
        std::to_string(nodes_in_file == 0 ? 0 : nodes_in_file - 1));
  }
  auto in_range = [&](uint32_t n) { return n != 0 && n <= h.highest; };
  if (!in_range(h.root)) {
    say("the root " + Node(h.root) + " is out of range");
    return;
  }
  if (!in_range(h.last_leaf)) say("the last leaf " + Node(h.last_leaf) + " is out of range");
  if (h.height == 0) {
    say("the height is 0");
    return;
  }

  std::unordered_set<uint32_t> seen{h.root};
  std::vector<Slot> level{{h.root, 0, KeyValue{}}};
  uint64_t leaf_entries = 0;
  bool have_first = false;
  KeyEntry first{}, last{};
  uint32_t last_node_of_leaves = 0;

  for (int depth = h.height; depth >= 1 && !level.empty(); --depth) {
    const bool leaves = depth == 1;
    std::vector<Slot> below;
    bool have_prev_entry = false;
    KeyEntry prev_entry{};
    for (size_t i = 0; i < level.size(); ++i) {
      const Slot& slot = level[i];
      const uint32_t n = slot.node;
      NodeBytes raw;
      std::string why;
      if (!ReadRaw(n, &raw, &why)) {
        say(Node(n) + " " + why);
        continue;
      }
      KeyNode node;
      if (!key_detail::DecodeNode(raw.data(), max_, &node)) {
        say(Node(n) + " holds " + std::to_string(raw[0]) + " entries, more than " +
            std::to_string(max_));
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
        if (leaves) last_node_of_leaves = n;
        continue;
      }
      if (slot.parent != 0 && key_detail::CompareValue(slot.key, node.last().value) != 0) {
        say("the entry for " + Node(n) + " in " + Node(slot.parent) +
            " does not carry its last key");
      }
      for (int e = 0; e < node.count; ++e) {
        const KeyEntry& entry = node.entries[e];
        if (have_prev_entry) {
          int c = leaves ? key_detail::CompareEntry(prev_entry.value, prev_entry.record,
                                                    entry.value, entry.record)
                         : key_detail::CompareValue(prev_entry.value, entry.value);
          if (leaves ? c >= 0 : c > 0) {
            say("entry " + std::to_string(e + 1) + " of " + Node(n) + " is out of order");
          }
        }
        have_prev_entry = true;
        prev_entry = entry;
        if (leaves) {
          if (!have_first) first = entry;
          have_first = true;
          last = entry;
          ++leaf_entries;
          if (all) all->push_back(entry);
          if (entry.record == 0)
            say("entry " + std::to_string(e + 1) + " of " + Node(n) + " has record number 0");
        } else if (!in_range(entry.record)) {
          say("entry " + std::to_string(e + 1) + " of " + Node(n) + " points to " +
              Node(entry.record) + ", out of range");
        } else if (!seen.insert(entry.record).second) {
          say(Node(entry.record) + " is pointed to twice (again from " + Node(n) + ")");
        } else {
          below.push_back({entry.record, n, entry.value});
        }
      }
      if (leaves) last_node_of_leaves = n;
    }
    level = std::move(below);
  }

  if (leaf_entries != h.entries) {
    say("the header counts " + std::to_string(h.entries) + " entries, the leaves hold " +
        std::to_string(leaf_entries));
  }
  if (last_node_of_leaves != 0 && last_node_of_leaves != h.last_leaf) {
    say("the header names " + Node(h.last_leaf) + " as the last leaf instead of " +
        Node(last_node_of_leaves));
  }
  uint32_t want_first = have_first ? first.record : 0;
  uint32_t want_last = have_first ? last.record : 0;
  if (h.first_record != want_first) {
    say("the header's first record is " + std::to_string(h.first_record) + " instead of " +
        std::to_string(want_first));
  }
  if (h.last_record != want_last) {
    say("the header's last record is " + std::to_string(h.last_record) + " instead of " +
        std::to_string(want_last));
  }

  // Nodes outside the tree are emptied ones and must be zero.
  uint64_t top = h.highest;
  if (nodes_in_file > 0 && top > nodes_in_file - 1) top = nodes_in_file - 1;
  for (uint64_t n = 1; n <= top; ++n) {
    if (seen.count(static_cast<uint32_t>(n))) continue;
    NodeBytes raw;
    std::string why;
    if (!ReadRaw(static_cast<uint32_t>(n), &raw, &why)) continue;
    for (uint8_t b : raw) {
      if (b != 0) {
        say(Node(static_cast<uint32_t>(n)) + " is not in the tree but is not zero");
        break;
      }
    }
  }
}

}  // namespace rollbook::store
