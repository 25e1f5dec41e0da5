// The sizes and the entry of a key file; the encoding of its nodes and its header (the byte layout
// is at the top of store/key_file.h), entry order, and blank key values. store/key_file.h includes
// it for the nodes a KeyFile keeps; the encoding is internal to the key file code.
//
// Decoding never trusts the bytes: an entry count above the node's capacity is refused, and the
// caller checks every node number it takes from a node before reading it.
#ifndef ROLLBOOK_STORE_KEY_NODE_H_
#define ROLLBOOK_STORE_KEY_NODE_H_

#include <array>
#include <cstdint>
#include <cstring>

#include "store/coding.h"
#include "store/record.h"

namespace rollbook::store {

// Sizes.
inline constexpr int kNodeSize = 512;
inline constexpr int kKeyHeaderBytes = 35;
inline constexpr int kEntryLength = kKeyLength + 4;
inline constexpr int kMaxEntries = (kNodeSize - 13) / kEntryLength;
static_assert(kEntryLength == 47 && kMaxEntries == 10);

using KeyValue = std::array<uint8_t, kKeyLength>;

struct KeyEntry {
  KeyValue value;
  uint32_t record;
};

}  // namespace rollbook::store

namespace rollbook::store::key_detail {

// Header offsets.
inline constexpr int kHdrRoot = 0;
inline constexpr int kHdrEntries = 4;
inline constexpr int kHdrHighest = 8;
inline constexpr int kHdrLastLeaf = 12;
inline constexpr int kHdrLastRecord = 16;
inline constexpr int kHdrFirstRecord = 20;
inline constexpr int kHdrReserved = 24;
inline constexpr int kHdrAttributes = 28;
inline constexpr int kHdrMaxEntries = 29;
inline constexpr int kHdrComponents = 30;
inline constexpr int kHdrEntryLength = 31;
inline constexpr int kHdrHeight = 33;
static_assert(kHdrHeight + 2 == kKeyHeaderBytes);

// Node offsets.
inline constexpr int kNodeCount = 0;
inline constexpr int kNodeNext = 1;
inline constexpr int kNodePrev = 5;
inline constexpr int kNodeParent = 9;
inline constexpr int kNodeEntries = 13;
static_assert(kNodeEntries + kMaxEntries * kEntryLength <= kNodeSize);

// The attribute bits that must match the declaration.
inline constexpr uint8_t kKeyAttributeMask = kKeyDuplicates | kKeyNoCase | kKeyBlanksEntered;

using coding::GetU16;
using coding::GetU32;
using coding::PutU16;
using coding::PutU32;

struct KeyHeader {
  uint32_t root = 1;
  uint32_t entries = 0;
  uint32_t highest = 1;
  uint32_t last_leaf = 1;
  uint32_t last_record = 0;
  uint32_t first_record = 0;
  uint32_t reserved = 0;
  uint8_t attributes = 0;
  uint8_t max_entries = kMaxEntries;
  uint8_t components = 0;
  uint16_t entry_length = kEntryLength;
  uint16_t height = 1;
};

void EncodeKeyHeader(const KeyHeader& header, uint8_t out[kKeyHeaderBytes]);
KeyHeader DecodeKeyHeader(const uint8_t in[kKeyHeaderBytes]);
// The header of a new key file for `decl`.
KeyHeader NewKeyHeader(const KeyDecl& decl);

// A node in memory. In a leaf, entries[i].record is a record number; in an upper node it is the
// child's node number.
struct KeyNode {
  int count = 0;
  uint32_t next = 0;
  uint32_t prev = 0;
  uint32_t parent = 0;
  std::array<KeyEntry, kMaxEntries> entries{};

  // REQUIRES: count > 0.
  const KeyEntry& last() const { return entries[count - 1]; }
  // REQUIRES: count < kMaxEntries, 0 <= i <= count.
  void InsertAt(int i, const KeyEntry& entry);
  // REQUIRES: 0 <= i < count. The freed place is cleared.
  KeyEntry RemoveAt(int i);
  // The index of the entry that points to `child`, or -1.
  int ChildIndex(uint32_t child) const;
};

using NodeBytes = std::array<uint8_t, kNodeSize>;

// Unused places are written as zero bytes, so an empty node with no links is 512 zero bytes.
void EncodeNode(const KeyNode& node, uint8_t out[kNodeSize]);
// False when the entry count is above `max_entries` (the node is damaged).
// REQUIRES: max_entries <= kMaxEntries.
bool DecodeNode(const uint8_t in[kNodeSize], int max_entries, KeyNode* node);
// Whether every byte after the node's `count` entries is zero.
bool NodeTailIsZero(const uint8_t in[kNodeSize], int count);

// Negative, zero or positive as a sorts before, with or after b: values as unsigned bytes. The
// first eight bytes, taken as one big-endian number, decide nearly every comparison of a search.
inline int CompareValue(const KeyValue& a, const KeyValue& b) {
  uint64_t x = 0, y = 0;
  for (int i = 0; i < 8; ++i) {
    x = x << 8 | a[i];
    y = y << 8 | b[i];
  }
  if (x != y) return x < y ? -1 : 1;
  return std::memcmp(a.data() + 8, b.data() + 8, kKeyLength - 8);
}
// Values first, equal values by record number.
int CompareEntry(const KeyValue& a, uint32_t record_a, const KeyValue& b, uint32_t record_b);

// True when every component of the value is blank (text all spaces; a number zero).
bool IsBlankValue(const KeyDecl& decl, const KeyValue& value);
// The number of components the declaration uses.
int ComponentCount(const KeyDecl& decl);

}  // namespace rollbook::store::key_detail

#endif  // ROLLBOOK_STORE_KEY_NODE_H_
