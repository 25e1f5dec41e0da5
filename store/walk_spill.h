// A long walk's records laid out ahead of it, window by window, so that the walk reads the data
// and memo files once each instead of once per window.
//
// The walk goes in key order and the records lie in the order of the file: each window of a walk
// (AddresFileImpl::kWindowEntries entries) has records all over the data file, and its fetch in
// runs (block_cache.h) reads nearly all of it, once per window. Here, when the walk begins, the
// key's records are read ahead to its end and each record is given its rank in the walk (the
// window it falls in, and its place there: its step); then the data file is read once, in parts
// side by side, each slot going to the scratch of its window, and the memo file the same way,
// each record's first memo block going to its record's window and place. At each window the
// walk's window is filled from that window's scratch alone, each slot and memo block at the place
// of its step: on a thread of the spill's own while the walk steps through the window before it
// (FillAhead, TakeAhead), where the file system reads on other threads, else when the walk gets
// there (FillNow).
//
//   scratch files (FileSystem::CreateScratch), one for each reader of the files, so that the
//   readers' writes never wait on each other's (a file system takes a file's lock for each
//   write); in each, chunks of up to chunk_ bytes one after another, each holding entries of one
//   window and one kind, in the order of the file (the chunks of a window in no order):
//     slot entry   0  u32 record   4  u32 place   8  5 bytes: the slot's status and memo link
//                 13  18 bytes: bit b of byte k set where data byte 8k + b is a space
//                 31  the data bytes that are not spaces, in order
//     memo entry   0  u32 block    4  u32 place   8  u16 length n   10  n bytes: the memo block
//                  as the memo file holds it, up to its last byte that is not zero (the rest are
//                  zeros)
//   Integers little-endian.
//
// What the scratch holds equals the files while neither of them changes (CachedFile::changes):
// once one does, the spill is no longer used and the walk fetches as before. The walk checks
// every step's record (and its memo) in the window against the key and fetches what is not
// there (the key changed under the walk, a slot past the end of the file, a memo block outside
// it, a record the key names twice), and so the steps read what they would read without it; a
// read or a write that fails makes no spill, or ends its use, never the walk.
//
// Memory: 4 bytes per slot and per memo block while the files are read (the caller's ranks, and
// the memo blocks'), and a chunk per window for each reader of the files (kSpillRoom in all);
// then the list of the chunks, and while the walk fills ahead a second window of each file.
// Each taken from the system and given back whole.
#ifndef ROLLBOOK_STORE_WALK_SPILL_H_
#define ROLLBOOK_STORE_WALK_SPILL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/large_buffer.h"
#include "store/block_cache.h"
#include "store/data_format.h"
#include "store/memo_file.h"
#include "store/read_window.h"

namespace rollbook::store {

inline constexpr size_t kSpillPart = size_t{256} << 10;  // bytes of a file read at once
inline constexpr size_t kSpillRoom = size_t{8} << 20;
inline constexpr uint16_t kNoWindow = 0xFFFF;    // no window: the windows are fewer
inline constexpr uint32_t kNoRank = 0xFFFFFFFF;  // a record of no window

class WalkSpill {
 public:
  // The files a spill is made from: the data file's slots (slot n at
  // record_offset + (n - 1) * kSlotSize, the cache's block n) and the memo file's blocks.
  struct Files {
    CachedFile* data;
    uint64_t record_offset;
    uint32_t slots;
    CachedFile* memo;
    uint32_t memo_blocks;
  };

  // Lays out `windows` windows of `entries` steps: rank_of[n] is the rank of record n in the
  // walk (its window rank / entries, its place rank % entries), for n <= from.slots (kNoRank:
  // none, and so for a rank past the windows). Null when it cannot be made (no scratch file, a
  // failed read or write, a change staged). `files` reads the scratch back (side by side where
  // it reads so) and must outlive the spill; with `ahead`, windows may be filled on a thread of
  // the spill's own (`files` must allow reads on other threads beside the caller's calls).
  static std::unique_ptr<WalkSpill> Make(platform::FileSystem& files, const std::string& near,
                                         const Files& from, const uint32_t* rank_of, size_t entries,
                                         size_t windows, bool ahead);
  ~WalkSpill();

  size_t windows() const { return data_.size(); }
  // Whether the files are as they were when the spill was made.
  bool Current(const Files& from) const {
    return from.data->changes() == data_changes_ && from.memo->changes() == memo_changes_;
  }

  // Fills the windows of `data` and `memo` (emptied first) with window `w`'s slots and memo
  // blocks, each at its place. False when some of the scratch could not be read (what came is
  // in the windows).
  bool FillNow(size_t w, CachedFile& data, CachedFile& memo);
  // Starts filling window `w` on the spill's thread, into windows of the spill's own of
  // `places` places; nothing when the spill was made without `ahead`, or `w` is past its
  // windows. A fill under way is waited for first.
  void FillAhead(size_t w, size_t places);
  // When window `w` was being filled ahead: waits for it, gives the filled windows to `data` and
  // `memo` (theirs to the spill), and returns true; *ok false when some of the scratch could not
  // be read. False, and the windows left as they were, otherwise.
  bool TakeAhead(size_t w, CachedFile& data, CachedFile& memo, bool* ok);
  // Waits for a fill under way and gives the spill's windows back to the system.
  void StopAhead();

 private:
  struct Chunk {
    uint64_t offset;
    uint32_t bytes;
    uint32_t scratch;  // the scratch file it is in
  };
  // A reader's scratch file, and the end of what was written to it.
  struct Scratch {
    std::unique_ptr<platform::File> file;
    uint64_t end = 0;
  };
  // The chunks of one window and one kind.
  struct Stream {
    std::vector<Chunk> chunks;
  };
  static constexpr size_t kMemoHead = 8 + 2;

  WalkSpill() = default;
  // What Lay reads of one file: `count` units of `unit` bytes from `base`, numbered from 1;
  // wanted(first, n): whether units first .. first + n - 1 are worth reading (all, without it);
  // route(number, bytes): the rank of a unit (kNoRank: none); pack(bytes, out): writes the
  // entry's bytes after its number and place, at most max_entry, and returns how many. Both called on the
  // readers' threads.
  struct Kind {
    uint64_t base = 0;
    uint32_t unit = 0;
    uint32_t count = 0;
    size_t max_entry = 0;
    std::function<bool(uint32_t, uint32_t)> wanted;
    std::function<uint32_t(uint32_t, const uint8_t*)> route;
    std::function<size_t(const uint8_t*, uint8_t*)> pack;
  };
  struct Writer;
  // Reads `file` in parts, side by side where the file system reads so, and writes the entries
  // of each window in chunks of *streams. False when a part could not be read or written, or
  // came short (the file ends before its count).
  bool Lay(platform::File& file, const Kind& kind, std::vector<Stream>* streams);
  bool Flush(Writer* writer, size_t w);
  // The name given to CreateScratch for reader `index`'s file.
  std::string ScratchName(uint32_t index) const;
  // Reads the chunks of `stream`, side by side where the file system reads so, handing each to
  // visit(chunk, bytes) (on the readers' threads); false when some could not be read.
  bool Read(const Stream& stream, const std::function<void(const Chunk&, const uint8_t*)>& visit);

  // Window w's slots and memo blocks into `data` and `memo`, each at its place (FillNow).
  bool Fill(size_t w, ReadWindow& data, ReadWindow& memo);

  platform::FileSystem* files_ = nullptr;
  size_t entries_ = 0;  // steps of a window
  // The fill ahead: its thread (joinable while one may run), the window it fills, into the
  // spill's windows, and whether all of its scratch came. Written by the thread only while it
  // runs, read by the walk only once it was joined.
  bool ahead_allowed_ = false;
  std::thread ahead_;
  size_t ahead_w_ = 0;
  bool ahead_ok_ = false;
  ReadWindow ahead_data_{kSlotSize}, ahead_memo_{kMemoBlockSize};
  std::string near_;              // the name of the first scratch file (CreateScratch)
  std::vector<Scratch> scratch_;  // the readers' scratch files, made as readers come
  size_t chunk_ = 0;              // bytes of a chunk, at most
  std::vector<Stream> data_, memo_;
  uint64_t data_changes_ = 0, memo_changes_ = 0;
};

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_WALK_SPILL_H_
