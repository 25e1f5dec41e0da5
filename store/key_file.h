// Key file: one balanced tree per key, 512-byte nodes, node n at offset n * 512. The leaves hold
// one entry per keyed record, chained both ways, so a walk in key order never climbs the tree.
//
//   node 0 (header), first 35 bytes used, rest zero:
//     0  u32  root node                 20  u32  record of the first entry (0: empty)
//     4  u32  entries                   24  u32  reserved, 0
//     8  u32  highest node in use       28  u8   key attributes (0x10 dups, 0x20 no case,
//    12  u32  last leaf                               0x40 blanks)
//    16  u32  record of the last entry  29  u8   maximum entries per node (10)
//                                       30  u8   number of components
//                                       31  u16  entry length (key length + 4 = 47)
//                                       33  u16  height (1: the root is a leaf)
//   node n >= 1:
//     0  u8   entries in the node      9  u32  parent node, 0 for the root
//     1  u32  next node on the level  13  ...  entries: u32 record (leaf) or child (upper), then
//     5  u32  previous node on the level       the key value (upper: the child's last key)
//   the rest of a node is zero.
//
// Entries order by key value (unsigned bytes), equal values by record number.
//
// Invariants (hold after every operation):
//   1. All leaves are on the bottom level; their next links give every entry in key order, their
//      previous links the reverse. Every level is chained the same way.
//   2. Every non-root node's parent link names the node one level up whose entry points to it.
//   3. An upper entry carries the key value of its child's last entry, in the order of the
//      children.
//   4. Header offsets 12, 16 and 20 describe the current last leaf, last entry and first entry.
// All integers little-endian; node number 0 means "none".
#ifndef ROLLBOOK_STORE_KEY_FILE_H_
#define ROLLBOOK_STORE_KEY_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "store/fatal.h"
#include "store/record.h"

namespace rollbook::store {

class CachedFile;

inline constexpr int kNodeSize = 512;
inline constexpr int kKeyHeaderBytes = 35;
inline constexpr int kEntryLength = kKeyLength + 4;
inline constexpr int kMaxEntries = (kNodeSize - 13) / kEntryLength;
static_assert(kEntryLength == 47 && kMaxEntries == 10);

using KeyValue = std::array<uint8_t, kKeyLength>;

// The key value of record data: the components joined, text upper-cased (a-z only) for a
// case-insensitive key, trailing spaces kept.
KeyValue MakeKeyValue(const KeyDecl& key, const uint8_t data[kRecordData]);
// True when every component is blank (text all spaces; a number zero): such a record gets no entry
// unless the key has kKeyBlanksEntered.
bool IsBlankKey(const KeyDecl& key, const uint8_t data[kRecordData]);

// "ADDRES.K01" for key 1 of "ADDRES.DAT": the extension replaced by ".K" and the key number in two
// base-36 digits.
std::string KeyFileName(const std::string& data_path, int key_number);

struct KeyEntry {
  KeyValue value;
  uint32_t record;
};

// A place in the leaves: entry `index` of leaf `leaf`. Index == the leaf's entry count is the
// place after its last entry (past the end, when the leaf is the last leaf).
struct KeyPosition {
  uint32_t leaf = 0;
  int index = 0;
  friend bool operator==(const KeyPosition&, const KeyPosition&) = default;
};

enum class FindResult { kExact, kGreater, kPastEnd };

class KeyFile {
 public:
  ~KeyFile();

  // Opens an existing key file. Returns 0; 46 when the file is missing; the system's error number
  // when it cannot be opened; 38 for fewer than 35 header bytes; 27 for an entry length other than
  // the declared one. Fatal: attribute bits 0x10/0x20/0x40 differ from the declaration (42); the
  // root node cannot be read in full (38).
  static int Open(platform::FileSystem& files, const std::string& path, const KeyDecl& decl,
                  platform::OpenMode mode, FatalHandler& fatal, std::unique_ptr<KeyFile>* out);

  // Writes a new, empty key file: the header and an empty root leaf, 1024 bytes. Fatal on failure.
  static void CreateEmpty(platform::FileSystem& files, const std::string& path, const KeyDecl& decl,
                          FatalHandler& fatal);

  // Writes the key file anew from `entries` (in any order): sorted, leaves filled to the maximum
  // but the last, upper levels likewise. For a key without duplicates, equal values are listed in
  // `bld_path` and 40 is returned. `work_path` (".KTP") takes sorted runs when memory runs short.
  static int Rebuild(platform::FileSystem& files, const std::string& path, const KeyDecl& decl,
                     std::vector<KeyEntry> entries, FatalHandler& fatal,
                     const std::string& bld_path, const std::string& work_path);
  // As above, sorting at most `sort_memory` entries in memory at a time: more are sorted in runs
  // of that many, written to `work_path` and merged from there; the work file is then removed.
  // The key file is the same either way. REQUIRES: sort_memory > 0.
  static int Rebuild(platform::FileSystem& files, const std::string& path, const KeyDecl& decl,
                     std::vector<KeyEntry> entries, FatalHandler& fatal,
                     const std::string& bld_path, const std::string& work_path, size_t sort_memory);
  // The number of entries Rebuild sorts in memory before it turns to the work file.
  static constexpr size_t kRebuildSortMemory = size_t{1} << 20;

  uint32_t entries() const;
  uint32_t first_record() const;
  uint32_t last_record() const;
  const std::string& path() const;

  // The first entry not smaller than (value) -- or, when `record` is not null, than
  // (value, *record). On kPastEnd, *pos is the place after the last entry of the last leaf.
  FindResult Find(const KeyValue& value, const uint32_t* record, KeyPosition* pos);

  // The place before the first entry / after the last entry.
  KeyPosition Begin();
  KeyPosition End();

  // The entry at `pos`. REQUIRES: pos is on an entry (not past the end of its leaf).
  KeyEntry EntryAt(const KeyPosition& pos);

  // Moves *pos to the following / preceding entry, reading at most one node. From Begin() a
  // forward step lands on the first entry; from End() a backward step on the last. Returns false
  // (and leaves *pos) when there is none.
  bool StepForward(KeyPosition* pos);
  bool StepBackward(KeyPosition* pos);

  // Enters (value, record); a blank value of a key without kKeyBlanksEntered is not entered.
  // Every change is written, the header rewritten; positions taken before are stale afterwards
  // (see generation()).
  void Insert(const KeyValue& value, uint32_t record);
  // Removes (value, record). Fatal 46 naming this key file when there is no such entry.
  void Remove(const KeyValue& value, uint32_t record);
  // Whether any entry has `value` (for keys without duplicates).
  bool Contains(const KeyValue& value);

  // Changes whenever Insert or Remove changed the tree.
  uint64_t generation() const;

  // Flushes the file to the disk. Fatal on failure.
  void Sync();

  // Keeps nodes in memory for reading; results never change with it.
  void SetCache(bool enabled);
  // The records of up to `count` entries after (direction 1) or before (-1) `pos`, in that order,
  // appended to *records, for a long walk to fetch them ahead. The leaves on the way are fetched
  // too, in runs of up to kLeavesAhead nodes where they lie in order, into the file's window
  // (which the walk's own reads then find). Stops early at the end of the key, or at a node that cannot be read or makes no sense
  // (the walk reports it when it gets there); reports nothing itself.
  // REQUIRES: pos is on an entry.
  static constexpr uint32_t kLeavesAhead = 32;
  void RecordsAhead(const KeyPosition& pos, int direction, size_t count,
                    std::vector<uint32_t>* records);
  // As RecordsAhead, handing each record to `take` until it returns false (or the key ends).
  void ForRecordsAhead(const KeyPosition& pos, int direction,
                       const std::function<bool(uint32_t)>& take);
  // The cache every read and write of the nodes goes through (for staging a change).
  CachedFile& cache();

  // Walks the whole tree and reports every broken invariant as a finding (file: the key file's
  // name); appends every leaf entry, in leaf order, to *all when it is not null. Reads only.
  void Check(std::vector<std::string>* findings, std::vector<KeyEntry>* all);
  // The same, handing each leaf entry to `each` (when not empty) as the walk reaches it.
  void Check(std::vector<std::string>* findings, const std::function<void(const KeyEntry&)>& each);

 private:
  class Impl;
  explicit KeyFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_KEY_FILE_H_
