// Removing a key entry: shift left and carry the new last key up; an emptied node is unlinked,
// written as zero bytes and its entry removed from the parent; a root with one child gives way
// to it. Emptied nodes are not reused and the file does not shrink.
#include "store/errors.h"
#include "store/key_file.h"

namespace rollbook::store {

using key_detail::KeyNode;

void KeyFile::Remove(const KeyValue& value, uint32_t record) {
  pending_.clear();
  if (!(decl_.attributes & kKeyBlanksEntered) && key_detail::IsBlankValue(decl_, value)) return;
  KeyPosition pos;
  if (Find(value, &record, &pos) != FindResult::kExact) {
    fatal_.Fatal(kKeyFileMustBeRebuilt, path_);
  }
  const uint32_t x = pos.leaf;
  const int index = pos.index;
  KeyNode& leaf = Mut(x);
  if (header_.entries > 0) --header_.entries;

  // The header's first and last entries move to the neighbours of the removed one.
  if (leaf.next == 0 && index == leaf.count - 1) {
    if (index > 0) {
      header_.last_record = leaf.entries[index - 1].record;
    } else if (leaf.prev != 0) {
      KeyNode prev = Read(leaf.prev);
      header_.last_record = prev.count > 0 ? prev.last().record : 0;
    } else {
      header_.last_record = 0;
    }
  }
  if (leaf.prev == 0 && index == 0) {
    if (leaf.count > 1) {
      header_.first_record = leaf.entries[1].record;
    } else if (leaf.next != 0) {
      KeyNode next = Read(leaf.next);
      header_.first_record = next.count > 0 ? next.entries[0].record : 0;
    } else {
      header_.first_record = 0;
    }
  }

  if (leaf.count > 1) {
    leaf.RemoveAt(index);
    if (index == leaf.count) UpdateParentKey(x);
  } else if (x == header_.root) {
    Clear(x);  // the root leaf loses its only entry
    header_.first_record = 0;
    header_.last_record = 0;
  } else if (leaf.prev == 0 && leaf.next == 0) {
    // The only leaf of a taller tree (a shape this code never makes): the tree becomes empty, with
    // this leaf as its root.
    uint32_t up = leaf.parent;
    for (int depth = 0; up != 0; ++depth) {
      if (depth > header_.height) Corrupt();
      uint32_t next_up = Read(up).parent;
      Clear(up);
      up = next_up;
    }
    Clear(x);
    header_.root = x;
    header_.last_leaf = x;
    header_.height = 1;
    header_.first_record = 0;
    header_.last_record = 0;
  } else {
    uint32_t parent = leaf.parent;
    if (x == header_.last_leaf) header_.last_leaf = leaf.prev;
    Unlink(x);
    if (parent == 0) Corrupt();
    RemoveChild(parent, x, 0);
  }

  // A root with a single child gives way to it.
  for (int depth = 0; header_.height > 1; ++depth) {
    if (depth > header_.height) Corrupt();
    KeyNode root = Read(header_.root);
    if (root.count != 1) break;
    uint32_t child = root.entries[0].record;
    KeyNode& c = Mut(child);
    c.parent = 0;
    c.prev = 0;
    c.next = 0;
    Clear(header_.root);
    header_.root = child;
    --header_.height;
  }
  Commit();
}

// Takes node n out of its level's chain and writes it as zero bytes.
void KeyFile::Unlink(uint32_t n) {
  const KeyNode& node = Mut(n);
  uint32_t prev = node.prev;
  uint32_t next = node.next;
  if (prev != 0) Mut(prev).next = next;
  if (next != 0) Mut(next).prev = prev;
  Clear(n);
}

// Removes the entry for `child` from node `parent`; an emptied upper node goes the same way.
void KeyFile::RemoveChild(uint32_t parent, uint32_t child, int depth) {
  if (depth > header_.height) Corrupt();
  KeyNode& node = Mut(parent);
  int i = node.ChildIndex(child);
  if (i < 0) Corrupt();
  if (node.count > 1) {
    node.RemoveAt(i);
    if (i == node.count) UpdateParentKey(parent);
    return;
  }
  if (parent == header_.root) Corrupt();  // the root above a remaining leaf cannot empty
  uint32_t up = node.parent;
  if (up == 0) Corrupt();
  Unlink(parent);
  RemoveChild(up, parent, depth + 1);
}

}  // namespace rollbook::store
