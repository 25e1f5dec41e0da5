/*
 * Converts the key file's header and nodes between their byte layout and structs, and supplies the
 * in-memory entry edits and comparisons that the tree code builds on. A node's bytes become a
 * KeyNode through DecodeNode, are changed there by InsertAt and RemoveAt, and go back through
 * EncodeNode. Nothing here does I/O or looks at a second node, so links, parent keys and header
 * counts are the caller's to keep in step.
 */
#include "store/key_node.h"

#include <cstring>

namespace rollbook::store::key_detail {

void EncodeKeyHeader(const KeyHeader& h, uint8_t out[kKeyHeaderBytes]) {
  PutU32(out + kHdrRoot, h.root);
  PutU32(out + kHdrEntries, h.entries);
  PutU32(out + kHdrHighest, h.highest);
  PutU32(out + kHdrLastLeaf, h.last_leaf);
  PutU32(out + kHdrLastRecord, h.last_record);
  PutU32(out + kHdrFirstRecord, h.first_record);
  // Carried through as read, so rewriting the header keeps whatever value the file had here.
  PutU32(out + kHdrReserved, h.reserved);
  out[kHdrAttributes] = h.attributes;
  out[kHdrMaxEntries] = h.max_entries;
  out[kHdrComponents] = h.components;
  PutU16(out + kHdrEntryLength, h.entry_length);
  PutU16(out + kHdrHeight, h.height);
}

KeyHeader DecodeKeyHeader(const uint8_t in[kKeyHeaderBytes]) {
  KeyHeader h;
  h.root = GetU32(in + kHdrRoot);
  h.entries = GetU32(in + kHdrEntries);
  h.highest = GetU32(in + kHdrHighest);
  h.last_leaf = GetU32(in + kHdrLastLeaf);
  h.last_record = GetU32(in + kHdrLastRecord);
  h.first_record = GetU32(in + kHdrFirstRecord);
  h.reserved = GetU32(in + kHdrReserved);
  h.attributes = in[kHdrAttributes];
  h.max_entries = in[kHdrMaxEntries];
  h.components = in[kHdrComponents];
  h.entry_length = GetU16(in + kHdrEntryLength);
  h.height = GetU16(in + kHdrHeight);
  return h;
}

// Fields not set here keep KeyHeader's own defaults.
KeyHeader NewKeyHeader(const KeyDecl& decl) {
  KeyHeader h;
  h.attributes = decl.attributes;
  h.components = static_cast<uint8_t>(ComponentCount(decl));
  h.entry_length = static_cast<uint16_t>(decl.length + 4);
  return h;
}

// Requires 0 <= i <= count and a free slot; neither is checked. Shifting runs from the top down so
// no entry is overwritten before it is copied: with count 3 and i 1, slot 2 goes to 3, then 1 to
// 2.
void KeyNode::InsertAt(int i, const KeyEntry& entry) {
  for (int j = count; j > i; --j) entries[j] = entries[j - 1];
  entries[i] = entry;
  ++count;
}

KeyEntry KeyNode::RemoveAt(int i) {
  KeyEntry removed = entries[i];
  for (int j = i; j + 1 < count; ++j) entries[j] = entries[j + 1];
  --count;
  // Clears the vacated slot, so no old key lingers beyond count.
  entries[count] = KeyEntry{};
  return removed;
}

// Meant for upper nodes, where an entry's record field holds a child's node number.
int KeyNode::ChildIndex(uint32_t child) const {
  for (int i = 0; i < count; ++i) {
    if (entries[i].record == child) return i;
  }
  return -1;
}

void EncodeNode(const KeyNode& node, uint8_t out[kNodeSize]) {
  // Zeroing first keeps the unused tail zero, which NodeTailIsZero tests.
  std::memset(out, 0, kNodeSize);
  out[kNodeCount] = static_cast<uint8_t>(node.count);
  PutU32(out + kNodeNext, node.next);
  PutU32(out + kNodePrev, node.prev);
  PutU32(out + kNodeParent, node.parent);
  for (int i = 0; i < node.count; ++i) {
    uint8_t* p = out + kNodeEntries + i * kEntryLength;
    PutU32(p, node.entries[i].record);
    std::memcpy(p + 4, node.entries[i].value.data(), kKeyLength);
  }
}

bool DecodeNode(const uint8_t in[kNodeSize], int max_entries, KeyNode* node) {
  int count = in[kNodeCount];
  // Tested before *node is touched, so a rejected node leaves the caller's copy unchanged.
  if (count > max_entries) return false;
  *node = KeyNode{};
  node->count = count;
  node->next = GetU32(in + kNodeNext);
  node->prev = GetU32(in + kNodePrev);
  node->parent = GetU32(in + kNodeParent);
  for (int i = 0; i < count; ++i) {
    const uint8_t* p = in + kNodeEntries + i * kEntryLength;
    node->entries[i].record = GetU32(p);
    std::memcpy(node->entries[i].value.data(), p + 4, kKeyLength);
  }
  return true;
}

bool NodeTailIsZero(const uint8_t in[kNodeSize], int count) {
  // With 3 entries the tail starts at 13 + 3 * 47 = 154.
  for (int i = kNodeEntries + count * kEntryLength; i < kNodeSize; ++i) {
    if (in[i] != 0) return false;
  }
  return true;
}

int CompareEntry(const KeyValue& a, uint32_t record_a, const KeyValue& b, uint32_t record_b) {
  int c = CompareValue(a, b);
  if (c != 0) return c;
  // Compared rather than subtracted, since an unsigned difference would lose its sign.
  if (record_a != record_b) return record_a < record_b ? -1 : 1;
  return 0;
}

int ComponentCount(const KeyDecl& decl) {
  int n = 0;
  for (const KeyComponent& c : decl.components) {
    if (c.length > 0) ++n;
  }
  return n;
}

bool IsBlankValue(const KeyDecl& decl, const KeyValue& value) {
  int at = 0;
  for (const KeyComponent& c : decl.components) {
    if (c.length == 0) continue;
    // The second bound stops a declaration longer than the key from reading past the value.
    for (int i = 0; i < c.length && at + i < kKeyLength; ++i) {
      uint8_t b = value[at + i];
      if (c.type == FieldType::kLong ? b != 0 : b != ' ') return false;
    }
    at += c.length;
  }
  return true;
}

}  // namespace rollbook::store::key_detail
