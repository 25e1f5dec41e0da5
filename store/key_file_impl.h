// The open key file: header, node reads through a small cache, and the change set of one Insert
// or Remove. Internal to the key file code (key_file.cc, key_insert.cc, key_remove.cc,
// key_check.cc).
//
// A change collects every node it touches in `pending_`; Commit() writes them, then the 35-byte
// header. Reads during a change see the pending nodes.
#ifndef ROLLBOOK_STORE_KEY_FILE_IMPL_H_
#define ROLLBOOK_STORE_KEY_FILE_IMPL_H_

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"
#include "store/block_cache.h"
#include "store/fatal.h"
#include "store/key_file.h"
#include "store/key_node.h"

namespace rollbook::store {

class KeyFile::Impl {
 public:
  Impl(std::unique_ptr<platform::File> file, std::string path, const KeyDecl& decl,
       FatalHandler& fatal, const key_detail::KeyHeader& header);

  // ---- reading (key_file.cc)
  // Node n, checked: fatal 38 for a number of 0 or above the highest node, a short read or an
  // entry count above the maximum; fatal with the system's number for a failed read.
  key_detail::KeyNode Read(uint32_t n);
  // The same node in place, without a copy; valid until the next Ref, Read or change.
  const key_detail::KeyNode& Ref(uint32_t n);
  // Raw bytes of node n for Check(); false (with *why) instead of fatal.
  bool ReadRaw(uint32_t n, key_detail::NodeBytes* out, std::string* why);
  [[noreturn]] void Corrupt();
  [[noreturn]] void IoFailure(const platform::IoStatus& status);

  FindResult Find(const KeyValue& value, const uint32_t* record, KeyPosition* pos);
  KeyPosition Begin();
  KeyPosition End();
  KeyEntry EntryAt(const KeyPosition& pos);
  bool StepForward(KeyPosition* pos);
  bool StepBackward(KeyPosition* pos);

  // ---- changing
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

  void Insert(const KeyValue& value, uint32_t record);  // key_insert.cc
  void InsertAt(uint32_t x, int index, const KeyEntry& entry, bool leaf, int depth);
  void AppendLast(uint32_t x, const KeyEntry& entry, bool leaf, int depth);
  void NewRoot(uint32_t left, uint32_t right);

  void Remove(const KeyValue& value, uint32_t record);  // key_remove.cc
  void RemoveChild(uint32_t parent, uint32_t child, int depth);
  void Unlink(uint32_t n);

  void Check(std::vector<std::string>* findings,
             const std::function<void(const KeyEntry&)>& each);  // key_check.cc

  void RecordsAhead(const KeyPosition& pos, int direction, size_t count,  // key_ahead.cc
                    std::vector<uint32_t>* records);
  void ForRecordsAhead(const KeyPosition& pos, int direction,
                       const std::function<bool(uint32_t)>& take);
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

  void Sync();
  void SetCache(bool enabled);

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

#endif  // ROLLBOOK_STORE_KEY_FILE_IMPL_H_
