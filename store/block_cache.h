// A read cache in front of one open file: fixed-size blocks laid over the file from a base
// offset (a data file's record slots, a memo file's memo blocks), and the bytes before the base
// kept as one more block (the file's header). Every write goes through to the file first and is
// then copied into the cached blocks it overlaps, so a read through the cache always returns
// what the file holds. Only whole blocks inside the file are cached; a read that reaches a block
// cut short by the end of the file goes to the file itself.
//
// The cache is set-associative (four ways per set, the least recently used way replaced) over one
// array: its memory is fixed when it is sized and does not grow with the file. A set's tags and
// last uses share one line of the processor's cache, so a lookup touches that line and then the
// block.
//
// For a long walk (a listing reads every record, in key order, so in no order of the file) the
// blocks the walk is about to read are fetched ahead into a window of bounded room (Fetch,
// read_window.h): sorted by their place in the file and read in large reads, neighbours together.
// Reads of a whole block find it there; writes go to the file (or the staged writes) and to the
// copies they overlap, so the window always holds what the file holds. (window_fetch.cc)
//
// While a change is staged (Stage), writes do not reach the file: they are kept, and every read
// and Size sees them laid over the file, as if they had been made. They are kept made one as they
// come, in runs by offset: a write that touches or overlaps runs joins them into one, its own
// bytes over theirs, so the runs always hold what the writes in order would leave, and a read
// looks up only the runs it overlaps (a batch of many changes costs no more per read than one).
// Staged() hands the runs to the change log, which makes them durable in one write of its own;
// Apply() then writes them to the file, Discard() forgets them (and every cached copy they
// reached). (staged_writes.cc)
#ifndef ROLLBOOK_STORE_BLOCK_CACHE_H_
#define ROLLBOOK_STORE_BLOCK_CACHE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "store/read_window.h"

namespace rollbook::store {

// A write held back from a file, and a read of the file with such writes laid over it (in order;
// bytes past the file's end up to `end`, the furthest write's end, read as written or as zeros).
struct StagedWrite {
  uint64_t offset;
  std::vector<uint8_t> bytes;
};
// Makes the writes that touch or overlap one write each, the bytes of the later write where two
// overlap, in ascending order: the file ends as the writes in order would leave it.
void CoalesceWrites(std::vector<StagedWrite>* writes);
platform::IoStatus ReadWithWrites(platform::File& base, const std::vector<StagedWrite>& writes,
                                  uint64_t end, uint64_t offset, void* buf, size_t n, size_t* got);
// Writes made one as they come: by offset, each run apart from the next (a gap of at least one
// byte). AddRun lays a write over `runs`, joined with the runs it touches or overlaps, its bytes
// over theirs: the runs hold what the writes in order would leave, as CoalesceWrites makes them.
// Returns the bytes the runs hold now less those they held before.
using StagedRuns = std::map<uint64_t, std::vector<uint8_t>>;
ptrdiff_t AddRun(StagedRuns* runs, uint64_t offset, const uint8_t* in, size_t n);

class CachedFile final : public platform::File {
 public:
  // `head` bytes at offset 0, then blocks of `block` bytes. No memory is taken until Resize.
  CachedFile(std::unique_ptr<platform::File> base, uint32_t head, uint32_t block);

  // Keeps up to `bytes` of blocks (0: no cache; every read goes to the file). Drops what was
  // cached.
  void Resize(size_t bytes);

  platform::IoStatus ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override;
  // Block `index` (as BlockOf numbers them; not the head) whole and in place, when the window or
  // the cache holds it or takes it from the file now: valid until the next call on this file.
  // Null otherwise, *status telling a failed read of the file (then the caller reports it; on
  // null with *status ok, ReadAt reads the bytes).
  const uint8_t* PeekBlock(uint64_t index, platform::IoStatus* status);
  platform::IoStatus WriteAt(uint64_t offset, const void* buf, size_t n) override;
  platform::IoStatus Size(uint64_t* size) override;
  platform::IoStatus Truncate(uint64_t size) override;
  platform::IoStatus Sync() override { return base_->Sync(); }
  const std::string& path() const override { return base_->path(); }
  platform::OpenMode mode() const override { return base_->mode(); }

  // ---- the window of a long walk
  // Room for `places` blocks fetched ahead (0: none, and the memory given back). Forgets them.
  // With `files`, the window's reads go through its ReadParts, else through ReadAt.
  void ReserveWindow(size_t places, platform::FileSystem* files = nullptr);
  void ClearWindow() { window_.Clear(); }
  size_t window_room() const { return window_.room(); }
  size_t window_count() const { return window_.count(); }
  // Block `block` (as BlockSpan), to be put at place `place` of the window.
  struct WindowBlock {
    uint64_t block;
    uint32_t place;
  };
  // Reads `blocks` (ascending by block, each once) into the window, in few reads: blocks less
  // than kFetchGap bytes apart in one read of at most kFetchRun bytes, several side by side where
  // the file system reads so (FileSystem::ReadParts). Blocks held already, the head, blocks not
  // whole inside the file and places outside the room are left out, and so are the blocks of a
  // read that failed or came short; the first failure is returned (a read of the block itself
  // meets it again, on the calling thread). Read in turn, a failed read ends the fetch.
  // With `landed`, landed(j, copy) is called for each blocks[j] put in the window, with its copy,
  // as soon as it is there: on the threads that read it, as ReadParts' `use` is.
  static constexpr uint64_t kFetchGap = 16 << 10;
  static constexpr size_t kFetchRun = size_t{256} << 10;
  using Landed = std::function<void(size_t, const uint8_t*)>;
  platform::IoStatus Fetch(const std::vector<WindowBlock>& blocks, const Landed& landed = {});
  // Puts `blocks` in ascending order of block, keeping the order of the places of equal ones.
  static void SortByBlock(std::vector<WindowBlock>* blocks);
  bool Fetched(uint64_t block) const { return window_.Holds(block); }
  // The window's copy of `block` when it is at `place` (as fetched), or null.
  const uint8_t* FetchedAt(uint32_t place, uint64_t block) const {
    return window_.At(place, block);
  }
  // The block holding `offset` (0: the head).
  uint64_t BlockOf(uint64_t offset) const;
  // The window itself, for a walk that fills it from elsewhere with what the file holds (the
  // caller keeps it equal to the file from then on, as Fetch does).
  ReadWindow& window() { return window_; }
  // Takes `other` (a window of this file's block size, filled with what the file holds) as the
  // window, and leaves the window it had in *other.
  void SwapWindow(ReadWindow* other) { std::swap(window_, *other); }
  // Bumped by every write, cut and discarded change: the file's bytes are as they were while it
  // stays the same.
  uint64_t changes() const { return changes_; }

  platform::File& base() { return *base_; }

  using StagedWrite = rollbook::store::StagedWrite;
  // The staged writes made one where they touch or overlap (AddRun). Written in ascending order
  // they leave the file as the writes in order would, in fewer writes (a change writes a key
  // node, and the key's head, more than once).
  using StagedRuns = rollbook::store::StagedRuns;
  void Stage() {
    staging_ = true;
    base_size_known_ = false;
  }
  bool staging() const { return staging_; }
  const StagedRuns& Staged() const { return staged_; }
  // The bytes the staged runs hold, all together.
  size_t staged_bytes() const { return staged_bytes_; }
  // Writes the staged runs to the file, in ascending order, and ends staging.
  platform::IoStatus Apply();
  void Discard();

 private:
  static constexpr int kWays = 4;
  // Tags are block index + 1 (0: the way is empty).
  struct alignas(64) Set {
    uint64_t tag[kWays];
    uint32_t used[kWays];
  };
  static_assert(sizeof(Set) == 64);
  struct Span {
    uint64_t start;  // offset in the file
    uint32_t length;
  };
  // Block `index` (0: the head, i >= 1: the (i-1)th block after it) as a range of the file.
  Span BlockSpan(uint64_t index) const;
  // The set that may hold block `index`. REQUIRES: !sets_.empty(), index >= 1.
  size_t SetOf(uint64_t index) const {
    uint64_t hash = (index * 0x9E3779B97F4A7C15ull) >> 32;
    return static_cast<size_t>((hash * sets_.size()) >> 32);
  }
  // The cached copy of block `index`, or null.
  uint8_t* Lookup(uint64_t index);
  // Reads block `index` from the file into the cache; null when it is not a whole block inside
  // the file or the read failed (*status tells which).
  uint8_t* Fill(uint64_t index, platform::IoStatus* status);
  // The file's bytes and size with the staged writes laid over them.
  platform::IoStatus BaseRead(uint64_t offset, void* buf, size_t n, size_t* got);
  platform::IoStatus BaseSize(uint64_t* size);
  void Forget();

  std::unique_ptr<platform::File> base_;
  uint32_t head_, block_;
  uint64_t size_ = 0;
  bool size_known_ = false;
  std::vector<Set> sets_;  // as many as the bytes given hold, not rounded
  // Not initialised: a way's bytes are read only once its tag is set. Left to the system, the
  // pages of a large cache cost nothing until a block lands on them.
  std::unique_ptr<uint8_t[]> data_;
  size_t data_bytes_ = 0;
  std::vector<uint8_t> head_bytes_;  // the head, when head_valid_
  ReadWindow window_;
  std::vector<uint8_t> scratch_;           // one run of a Fetch
  platform::FileSystem* files_ = nullptr;  // what reads the window's runs, when given
  bool head_valid_ = false;
  uint32_t clock_ = 0;
  bool staging_ = false;
  StagedRuns staged_;
  size_t staged_bytes_ = 0;  // the runs' bytes
  uint64_t staged_end_ = 0;  // the end of the furthest staged write
  // While staging, the file's own size, once asked: nothing but Truncate changes it then (the
  // file is this program's alone while it writes).
  uint64_t base_size_ = 0;
  bool base_size_known_ = false;
  uint64_t changes_ = 0;
};

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_BLOCK_CACHE_H_
