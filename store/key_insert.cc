// Entering a key entry: append past the end, shift right, make room in the previous node, or
// split with the new node linked in before the full one; a full root gets a new root above it.
#include "store/key_file.h"

namespace rollbook::store {

using key_detail::KeyNode;

void KeyFile::Insert(const KeyValue& value, uint32_t record) {
  pending_.clear();
  if (!(decl_.attributes & kKeyBlanksEntered) && key_detail::IsBlankValue(decl_, value)) return;
  KeyPosition pos;
  FindResult found = Find(value, &record, &pos);
  if (found == FindResult::kExact) return;  // the pair names one entry, and it is there
  const KeyNode& leaf = Mut(pos.leaf);
  ++header_.entries;
  if (pos.index == 0 && leaf.prev == 0) header_.first_record = record;
  KeyEntry entry{value, record};
  if (found == FindResult::kPastEnd) {
    header_.last_record = record;
    AppendLast(pos.leaf, entry, /*leaf=*/true, 0);
  } else {
    InsertAt(pos.leaf, pos.index, entry, /*leaf=*/true, 0);
  }
  Commit();
}

// Appends `entry` to x, the last node of its level. A full x is closed and a new last node
// started; its entry goes to the parent level the same way.
void KeyFile::AppendLast(uint32_t x, const KeyEntry& entry, bool leaf, int depth) {
  if (depth > header_.height) Corrupt();
  KeyNode& node = Mut(x);
  if (node.count < max_) {
    node.InsertAt(node.count, entry);
    if (!leaf) SetParent(entry.record, x);
    UpdateParentKey(x);
    return;
  }
  uint32_t y = Alloc();
  KeyNode& fresh = Mut(y);
  fresh.InsertAt(0, entry);
  fresh.prev = x;
  fresh.next = node.next;
  if (node.next != 0) Mut(node.next).prev = y;
  node.next = y;
  if (!leaf) SetParent(entry.record, y);
  if (leaf) header_.last_leaf = y;
  if (node.parent == 0) {
    if (x != header_.root) Corrupt();
    NewRoot(x, y);
    return;
  }
  fresh.parent = node.parent;
  AppendLast(node.parent, KeyEntry{entry.value, y}, /*leaf=*/false, depth + 1);
}

// Inserts `entry` at `index` of node x. REQUIRES: index < x's count when x is full.
void KeyFile::InsertAt(uint32_t x, int index, const KeyEntry& entry, bool leaf, int depth) {
  if (depth > header_.height) Corrupt();
  KeyNode& node = Mut(x);
  if (index < 0 || index > node.count) Corrupt();
  if (node.count < max_) {
    node.InsertAt(index, entry);
    if (!leaf) SetParent(entry.record, x);
    if (index == node.count - 1) UpdateParentKey(x);
    return;
  }
  if (index == node.count) Corrupt();  // only the last node of a level takes entries at its end

  // Room in the previous node: the first entry (or the new one, when it comes first) moves there.
  if (node.prev != 0 && Read(node.prev).count < max_) {
    uint32_t p = node.prev;
    KeyNode& prev = Mut(p);
    if (index == 0) {
      prev.InsertAt(prev.count, entry);
      if (!leaf) SetParent(entry.record, p);
    } else {
      KeyEntry first = node.RemoveAt(0);
      node.InsertAt(index - 1, entry);
      prev.InsertAt(prev.count, first);
      if (!leaf) {
        SetParent(first.record, p);
        SetParent(entry.record, x);
      }
    }
    UpdateParentKey(p);
    return;
  }

  // Split: a new node linked in just before the full one.
  uint32_t n = Alloc();
  KeyNode& left = Mut(n);
  left.prev = node.prev;
  left.next = x;
  left.parent = node.parent;
  if (node.prev != 0) Mut(node.prev).next = n;
  node.prev = n;
  if (leaf) {
    const int half = max_ / 2;
    for (int i = 0; i < half; ++i) left.InsertAt(i, node.entries[i]);
    for (int i = 0; i < half; ++i) node.RemoveAt(0);
    if (index < half) {
      left.InsertAt(index, entry);
    } else {
      node.InsertAt(index - half, entry);
    }
  } else if (index == 0) {
    left.InsertAt(0, entry);
    SetParent(entry.record, n);
  } else {
    KeyEntry first = node.RemoveAt(0);
    left.InsertAt(0, first);
    SetParent(first.record, n);
    node.InsertAt(index - 1, entry);
    SetParent(entry.record, x);
  }
  if (node.parent == 0) {
    if (x != header_.root) Corrupt();
    NewRoot(n, x);
    return;
  }
  uint32_t p = node.parent;
  int at = Mut(p).ChildIndex(x);
  if (at < 0) Corrupt();
  InsertAt(p, at, KeyEntry{left.last().value, n}, /*leaf=*/false, depth + 1);
}

// A new root above the two nodes of the old root's level.
void KeyFile::NewRoot(uint32_t left, uint32_t right) {
  if (header_.height == UINT16_MAX) Corrupt();
  uint32_t r = Alloc();
  KeyNode& root = Mut(r);
  KeyNode& l = Mut(left);
  KeyNode& rt = Mut(right);
  root.InsertAt(0, KeyEntry{l.last().value, left});
  root.InsertAt(1, KeyEntry{rt.last().value, right});
  l.parent = r;
  rt.parent = r;
  header_.root = r;
  ++header_.height;
}

}  // namespace rollbook::store
