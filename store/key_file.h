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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"
#include "store/fatal.h"
#include "store/key_node.h"
#include "store/record.h"

namespace rollbook::store {

class CachedFile;

// The key value of record data: the components joined, text upper-cased (a-z only) for a
// case-insensitive key, trailing spaces kept.
KeyValue MakeKeyValue(const KeyDecl& key, const uint8_t data[kRecordData]);
// True when every component is blank (text all spaces; a number zero): such a record gets no entry
// unless the key has kKeyBlanksEntered.
bool IsBlankKey(const KeyDecl& key, const uint8_t data[kRecordData]);

// "ADDRES.K01" for key 1 of "ADDRES.DAT": the extension replaced by ".K" and the key number in two
// base-36 digits.
std::string KeyFileName(const std::string& data_path, int key_number);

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

  // One key file for RebuildAll.
  struct RebuildJob {
    std::string path;
    const KeyDecl* decl = nullptr;
    std::vector<std::vector<KeyEntry>> entries;  // in pieces, in any order
    std::string bld_path;
    std::string work_path;
  };
  // Rebuilds each job's key file as Rebuild does, and returns what Rebuild would for each, in
  // order. The jobs' sorts in memory run side by side, a tree is written beside the sorts still
  // running, and the new files are flushed together. The key files are the same as Rebuild's,
  // one job after the other.
  static std::vector<int> RebuildAll(platform::FileSystem& files, std::vector<RebuildJob> jobs,
                                     FatalHandler& fatal, size_t sort_memory = kRebuildSortMemory);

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
  // The open file: its header, node reads through a small cache, and the change set of one
  // Insert or Remove. A change collects every node it touches in `pending_`; Commit() writes
  // them, then the 35-byte header. Reads during a change see the pending nodes.
  KeyFile(std::unique_ptr<platform::File> file, std::string path, const KeyDecl& decl,
          FatalHandler& fatal, const key_detail::KeyHeader& header);

  // ---- reading (key_file.cc)
  // Node n, checked: fatal 38 for a number of 0 or above the highest node, a short read or an
  // entry count above the maximum; fatal with the system's number for a failed read.
  key_detail::KeyNode Read(uint32_t n);
  // The same node in place, without a copy; valid until the next Ref, Read or change.
  const key_detail::KeyNode& Ref(uint32_t n);
  [[noreturn]] void Corrupt();
  [[noreturn]] void IoFailure(const platform::IoStatus& status);

  // ---- changing (key_file.cc)
  // Node n as part of the current change (read first unless it is already pending).
  key_detail::KeyNode& Mut(uint32_t n);
  // A new node number (highest + 1), its node empty and pending.
  uint32_t Alloc();
  // Node n is to be written as 512 zero bytes.
  void Clear(uint32_t n);
  void SetParent(uint32_t child, uint32_t parent) { Mut(child).parent = parent; }
  // Node n's entry in its parent receives n's last key; while that entry is the last of its node
  // the same is done one level up.
  void UpdateParentKey(uint32_t n);
  // Writes the pending nodes, then the header.
  void Commit();

  // ---- key_insert.cc
  void InsertAt(uint32_t x, int index, const KeyEntry& entry, bool leaf, int depth);
  void AppendLast(uint32_t x, const KeyEntry& entry, bool leaf, int depth);
  void NewRoot(uint32_t left, uint32_t right);

  // ---- key_remove.cc
  void RemoveChild(uint32_t parent, uint32_t child, int depth);
  void Unlink(uint32_t n);

  // ---- key_ahead.cc
  // What RecordsAhead takes of a node: its links and its entries' records.
  struct NodeAhead {
    int count = 0;
    uint32_t next = 0, prev = 0;
    std::array<uint32_t, kMaxEntries> records;
  };
  // Where RecordsAhead's runs of nodes go on: `expect` is the node after the last run (before it,
  // walking back), `length` that run's length; `aside` is the node after the last node fetched
  // alone. 0: none yet.
  struct RunsAhead {
    uint32_t expect = 0, length = 0, aside = 0;
  };
  // Node n for RecordsAhead, fetching it first when the window lacks it; false instead of fatal
  // when it cannot be read in full or decoded.
  bool ReadAhead(uint32_t n, int direction, RunsAhead* runs, NodeAhead* node);

  // Bound on walks: no honest walk visits more nodes than the file has.
  // The nodes that can exist: a damaged header may claim more than the file holds, and a walk
  // bounded by that claim could run for billions of steps round a chain that loops.
  uint64_t NodeCount() const { return std::min<uint64_t>(header_.highest, file_nodes_); }
  uint64_t StepLimit() const { return NodeCount() + header_.height + 2; }

  std::unique_ptr<CachedFile> file_;  // nodes as its blocks
  std::string path_;                  // full path, for reports and findings
  KeyDecl decl_;
  FatalHandler& fatal_;
  key_detail::KeyHeader header_;
  int max_;  // entries per node, from the header
  // Nodes the file holds (node 0 included), as far as this handle knows: a new node goes right
  // after them, never beyond, so a damaged highest node number cannot write far past the end.
  uint64_t file_nodes_ = 0;
  std::unordered_map<uint32_t, key_detail::KeyNode> cache_;
  size_t cache_limit_;
  // The node Ref found last in cache_ (0: none): a walk asks for the same leaf many times over.
  // An entry of cache_ stays where it is until the cache is cleared.
  uint32_t last_ref_ = 0;
  const key_detail::KeyNode* last_node_ = nullptr;
  void ClearCache() {
    cache_.clear();
    last_ref_ = 0;
  }
  std::map<uint32_t, key_detail::KeyNode> pending_;
  bool header_changed_ = false;
  uint64_t generation_ = 0;
  // Leaf moves of steps in one direction since the last Find, Begin, End or change. In a sound
  // tree a walk that never turns back passes each leaf once; far more means a cycle of links.
  uint64_t leaf_moves_ = 0;
  int move_direction_ = 0;
  void CountLeafMove(int direction);
  void ResetMoves() { leaf_moves_ = 0; }
};

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_KEY_FILE_H_
