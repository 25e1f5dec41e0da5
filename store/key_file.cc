// Opening, creating and reading a key file; the change set shared by Insert and Remove.
#include "store/key_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "store/block_cache.h"
#include "store/errors.h"

namespace rollbook::store {

using key_detail::KeyHeader;
using key_detail::KeyNode;
using key_detail::NodeBytes;

namespace {

constexpr size_t kSmallCache = 8;     // the current leaf, its neighbours and the path above
constexpr size_t kLargeCache = 4096;  // 2 MB of nodes

}  // namespace

KeyFile::KeyFile(std::unique_ptr<platform::File> file, std::string path, const KeyDecl& decl,
                 FatalHandler& fatal, const KeyHeader& header)
    : file_(std::make_unique<CachedFile>(std::move(file), 0, kNodeSize)),
      path_(std::move(path)),
      decl_(decl),
      fatal_(fatal),
      header_(header),
      max_(header.max_entries),
      cache_limit_(kSmallCache) {}

void KeyFile::Corrupt() {
  fatal_.Fatal(kInvalidKeyFile, path_);
  std::abort();  // a handler that returns breaks its contract
}

void KeyFile::IoFailure(const platform::IoStatus& status) {
  fatal_.Fatal(status.dos, path_ + " :" + std::to_string(status.dos));
  std::abort();
}

// Looks for node n among the uncommitted changes first, then in the cache, then in the file. The
// reference points into one of those maps, and a later Ref may call ClearCache, so callers take
// the pointer anew after each step.
const KeyNode& KeyFile::Ref(uint32_t n) {
  if (n == 0 || n > header_.highest) Corrupt();
  if (pending_.empty()) {
    // The shortcut holds only while nothing is pending: a changed copy in pending_ has to win over
    // the cached one.
    if (n == last_ref_ && last_ref_ != 0) return *last_node_;
  } else if (auto p = pending_.find(n); p != pending_.end()) {
    return p->second;
  }
  if (auto c = cache_.find(n); c != cache_.end()) {
    last_ref_ = n;
    last_node_ = &c->second;
    return c->second;
  }
  NodeBytes bytes;
  size_t got = 0;
  platform::IoStatus st = file_->ReadAt(uint64_t{n} * kNodeSize, bytes.data(), kNodeSize, &got);
  if (!st.ok()) IoFailure(st);
  KeyNode node;
  if (got != kNodeSize || !key_detail::DecodeNode(bytes.data(), max_, &node)) Corrupt();
  if (cache_.size() >= cache_limit_) ClearCache();
  KeyNode& cached = cache_[n] = node;
  last_ref_ = n;
  last_node_ = &cached;
  return cached;
}

KeyNode KeyFile::Read(uint32_t n) { return Ref(n); }

// ---- Find and steps ---------------------------------------------------------------------------

void KeyFile::CountLeafMove(int direction) {
  // The step count inside StepForward and StepBackward starts at 0 on each call, so it misses a
  // ring of filled leaves. This count runs across calls, restarts when the walk turns round, and
  // with a NodeCount of 10 stops at the 23rd move one way.
  if (direction != move_direction_) leaf_moves_ = 0;
  move_direction_ = direction;
  // Two walks may be under way at once (a sequence and a look-ahead); allow each one pass.
  if (++leaf_moves_ > 2 * NodeCount() + 2) Corrupt();
}

// Finds the first entry not below the value, or not below value and record number together when
// record is given. On kPastEnd, *pos is one beyond the last entry, so StepBackward from there
// yields that entry.
FindResult KeyFile::Find(const KeyValue& value, const uint32_t* record, KeyPosition* pos) {
  ResetMoves();
  uint64_t steps = 0;
  const uint64_t limit = StepLimit();
  uint32_t node = header_.root;
  // Upper levels: by value only; a node whose entries are all smaller hands on to its next.
  for (int level = header_.height; level > 1;) {
    if (++steps > limit) Corrupt();
    const KeyNode* n = &Ref(node);
    int i = 0;
    while (i < n->count && key_detail::CompareValue(n->entries[i].value, value) < 0) ++i;
    // An upper entry carries the last key of its child, so the first entry not smaller names the
    // child to search: with 10, 20 and 30, a search for 15 goes down to the child of 20.
    if (i < n->count) {
      node = n->entries[i].record;
      --level;
    } else if (n->next != 0) {
      node = n->next;
    } else {
      *pos = End();
      return FindResult::kPastEnd;
    }
  }
  for (;;) {
    if (++steps > limit) Corrupt();
    const KeyNode* n = &Ref(node);
    int i = 0;
    for (; i < n->count; ++i) {
      const KeyEntry& e = n->entries[i];
      int c = record ? key_detail::CompareEntry(e.value, e.record, value, *record)
                     : key_detail::CompareValue(e.value, value);
      if (c >= 0) {
        *pos = {node, i};
        return c == 0 ? FindResult::kExact : FindResult::kGreater;
      }
    }
    if (n->next == 0) {
      *pos = {node, n->count};
      return FindResult::kPastEnd;
    }
    // Equal values may run over several leaves. The descent compares values alone and stops at the
    // first such leaf, so a higher record number is reached along the chain.
    node = n->next;
  }
}

// Leaf 0 stands for the place before the first entry. StepForward turns it into the first leaf,
// StepBackward returns false on it, and EntryAt treats it as a damaged file.
KeyPosition KeyFile::Begin() {
  ResetMoves();
  return KeyPosition{0, 0};
}

KeyPosition KeyFile::End() {
  ResetMoves();
  KeyNode n = Read(header_.last_leaf);
  return {header_.last_leaf, n.count};
}

KeyEntry KeyFile::EntryAt(const KeyPosition& pos) {
  const KeyNode* n = &Ref(pos.leaf);
  if (pos.index < 0 || pos.index >= n->count) Corrupt();
  return n->entries[pos.index];
}

bool KeyFile::StepForward(KeyPosition* pos) {
  uint64_t steps = 0;
  const uint64_t limit = StepLimit();
  uint32_t leaf = pos->leaf;
  int i = pos->index + 1;
  if (leaf == 0) {  // before the first entry: down the first entries to the first leaf
    leaf = header_.root;
    for (int level = header_.height; level > 1; --level) {
      const KeyNode* n = &Ref(leaf);
      // An empty upper node has no child to follow. An empty root leaf is fine: at height 1 this
      // loop does not run.
      if (n->count == 0) Corrupt();
      leaf = n->entries[0].record;
    }
    i = 0;
  }
  const KeyNode* n = &Ref(leaf);
  i = std::max(i, 0);
  while (i >= n->count) {
    if (n->next == 0) return false;
    if (++steps > limit) Corrupt();
    CountLeafMove(1);
    uint32_t from = leaf;
    leaf = n->next;
    n = &Ref(leaf);
    if (n->prev != from) Corrupt();  // the chain must agree both ways
    i = 0;
  }
  *pos = {leaf, i};
  return true;
}

bool KeyFile::StepBackward(KeyPosition* pos) {
  if (pos->leaf == 0) return false;
  uint64_t steps = 0;
  const uint64_t limit = StepLimit();
  uint32_t leaf = pos->leaf;
  const KeyNode* n = &Ref(leaf);
  // The index is capped in case the leaf holds fewer entries than the position assumes: with 3
  // entries, index 3 and index 7 both step to index 2.
  int i = std::min(pos->index, n->count) - 1;
  while (i < 0) {
    if (n->prev == 0) return false;
    if (++steps > limit) Corrupt();
    CountLeafMove(-1);
    uint32_t from = leaf;
    leaf = n->prev;
    n = &Ref(leaf);
    if (n->next != from) Corrupt();
    i = n->count - 1;
  }
  *pos = {leaf, i};
  return true;
}

// ---- The change set ---------------------------------------------------------------------------

KeyNode& KeyFile::Mut(uint32_t n) {
  // The first change copies the node into pending_, and later calls return that same copy. The
  // file and the cache keep the old node until Commit.
  if (auto p = pending_.find(n); p != pending_.end()) return p->second;
  KeyNode node = Read(n);
  return pending_[n] = node;
}

uint32_t KeyFile::Alloc() {
  if (header_.highest == UINT32_MAX) Corrupt();
  uint32_t n = header_.highest + 1;
  // file_nodes_ counts the header as node 0, so a file of 5 nodes with 4 as the highest allows
  // node 5 and then counts 6. A number beyond that would leave a gap in the file.
  if (n > file_nodes_) Corrupt();
  header_.highest = n;
  file_nodes_ = std::max<uint64_t>(file_nodes_, uint64_t{n} + 1);
  pending_[n] = KeyNode{};
  return n;
}

void KeyFile::Clear(uint32_t n) { Mut(n) = KeyNode{}; }

// Carries the last key of node n into its parent's entry, and climbs on only where that entry is
// the parent's last. Under keys 10, 20 and 30, a change from 30 to 35 goes up a level, one from 20
// to 25 stops there.
void KeyFile::UpdateParentKey(uint32_t n) {
  for (int depth = 0;; ++depth) {
    if (depth > header_.height) Corrupt();
    const KeyNode& node = Mut(n);
    if (node.parent == 0 || node.count == 0) return;
    KeyValue last = node.last().value;
    uint32_t p = node.parent;
    KeyNode& parent = Mut(p);
    int i = parent.ChildIndex(n);
    if (i < 0) Corrupt();
    parent.entries[i].value = last;
    if (i != parent.count - 1) return;
    n = p;
  }
}

// Writes the changed nodes first and the header after them, so a failed node write ends in
// IoFailure before the header is written.
void KeyFile::Commit() {
  NodeBytes bytes;
  for (const auto& [n, node] : pending_) {
    key_detail::EncodeNode(node, bytes.data());
    platform::IoStatus st = file_->WriteAt(uint64_t{n} * kNodeSize, bytes.data(), kNodeSize);
    if (!st.ok()) IoFailure(st);
    if (cache_.size() >= cache_limit_) ClearCache();
    // Ref serves from the cache once pending_ is empty, so an old copy there must be replaced.
    cache_[n] = node;
  }
  pending_.clear();
  ResetMoves();
  uint8_t header[kKeyHeaderBytes];
  key_detail::EncodeKeyHeader(header_, header);
  platform::IoStatus st = file_->WriteAt(0, header, kKeyHeaderBytes);
  if (!st.ok()) IoFailure(st);
  ++generation_;
}

void KeyFile::Sync() {
  platform::IoStatus st = file_->Sync();
  if (!st.ok()) IoFailure(st);
}

void KeyFile::SetCache(bool enabled) {
  cache_limit_ = enabled ? kLargeCache : kSmallCache;
  if (cache_.size() > cache_limit_) ClearCache();
}

// ---- Opening and creating ---------------------------------------------------------------------

KeyFile::~KeyFile() = default;

// Returns an error number, with *out null, for a file that is missing, cut short or of another
// entry length. A failed read, differing key attributes, or a bad height or root go to the fatal
// handler.
int KeyFile::Open(platform::FileSystem& files, const std::string& path, const KeyDecl& decl,
                  platform::OpenMode mode, FatalHandler& fatal, std::unique_ptr<KeyFile>* out) {
  out->reset();
  std::string full = files.FullPath(path);
  std::unique_ptr<platform::File> file;
  platform::IoStatus st = files.Open(path, mode, &file);
  if (!st.ok()) return st.dos == kFileNotFound ? kKeyFileMustBeRebuilt : st.dos;

  uint8_t bytes[kKeyHeaderBytes];
  size_t got = 0;
  st = file->ReadAt(0, bytes, kKeyHeaderBytes, &got);
  if (!st.ok()) fatal.Fatal(st.dos, full + " :" + std::to_string(st.dos));
  if (got < static_cast<size_t>(kKeyHeaderBytes)) return kInvalidKeyFile;
  KeyHeader header = key_detail::DecodeKeyHeader(bytes);
  // An entry is the key value and a 4-byte record number: a declared length of 10 needs 14.
  if (header.entry_length != decl.length + 4) return kDataFileDoesNotMatch;
  if ((header.attributes & key_detail::kKeyAttributeMask) !=
      (decl.attributes & key_detail::kKeyAttributeMask)) {
    fatal.Fatal(kInvalidKeyDeclaration, full);
  }
  // A node capacity other than the entry length allows cannot be read.
  if (header.max_entries == 0 || header.max_entries > kMaxEntries) return kInvalidKeyFile;

  uint64_t size = 0;
  st = file->Size(&size);
  if (!st.ok()) fatal.Fatal(st.dos, full + " :" + std::to_string(st.dos));
  std::unique_ptr<KeyFile> key(new KeyFile(std::move(file), full, decl, fatal, header));
  key->file_nodes_ = size / kNodeSize;
  // Each level needs at least one node, so the height cannot exceed the highest node number.
  if (header.height == 0 || header.height > header.highest) key->Corrupt();
  // The returned copy is dropped; the read makes a bad root stop here rather than in the first
  // search.
  key->Read(header.root);
  *out = std::move(key);
  return kNoError;
}

void KeyFile::CreateEmpty(platform::FileSystem& files, const std::string& path, const KeyDecl& decl,
                          FatalHandler& fatal) {
  std::string full = files.FullPath(path);
  std::unique_ptr<platform::File> file;
  platform::IoStatus st = files.Create(path, &file);
  if (!st.ok()) fatal.Fatal(st.dos, full);
  uint8_t bytes[2 * kNodeSize] = {};
  key_detail::EncodeKeyHeader(key_detail::NewKeyHeader(decl), bytes);
  // A failed flush may drop the pages: a Retry writes them again first.
  st = files.WriteDurably(*file, [&] { return file->WriteAt(0, bytes, sizeof bytes); });
  if (!st.ok()) fatal.Fatal(st.dos, full + " :" + std::to_string(st.dos));
}

uint32_t KeyFile::entries() const { return header_.entries; }
uint32_t KeyFile::first_record() const { return header_.first_record; }
uint32_t KeyFile::last_record() const { return header_.last_record; }
const std::string& KeyFile::path() const { return path_; }

bool KeyFile::Contains(const KeyValue& value) {
  KeyPosition pos;
  return Find(value, nullptr, &pos) == FindResult::kExact;
}

uint64_t KeyFile::generation() const { return generation_; }
CachedFile& KeyFile::cache() { return *file_; }

void KeyFile::Check(std::vector<std::string>* findings, std::vector<KeyEntry>* all) {
  // The empty function means no entries are wanted; the walk tests for it before calling.
  if (all == nullptr) return Check(findings, std::function<void(const KeyEntry&)>());
  Check(findings, [all](const KeyEntry& e) { all->push_back(e); });
}

}  // namespace rollbook::store
