// Memo file: every record's COMMENTS in chains of 256-byte blocks.
//
//   offset               size
//   0                    2    "M3"
//   2                    4    u32 first block of the free chain (0: empty)
//   6 + (b - 1) * 256    256  block b: u32 next block of the same memo (or of the free chain),
//                             0 at the end; then 252 bytes of text, zero bytes after its end
//
// A memo is stored without its trailing spaces; an all-space memo has no block (number 0).
// New blocks come from the free chain, else from the end of the file, padded with zero bytes to a
// block boundary first. A rewrite reuses the record's own chain in place. Freed blocks go to the
// head of the free chain one by one, so the freed memo's last block ends up first. The file never
// shrinks.
//
// Every block number is checked against the file's size before it is read or written, and a chain
// walk stops at a block seen before: a damaged chain is fatal 60, never a loop.
#ifndef ROLLBOOK_STORE_MEMO_FILE_H_
#define ROLLBOOK_STORE_MEMO_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "store/block_cache.h"
#include "store/fatal.h"
#include "store/record.h"

namespace rollbook::store {

inline constexpr int kMemoHeaderSize = 6;
inline constexpr int kMemoBlockSize = 256;
inline constexpr int kMemoBlockLink = 4;
inline constexpr int kMemoBlockText = kMemoBlockSize - kMemoBlockLink;
static_assert(kMemoBlockText == 252);

class MemoFile {
 public:
  // Opens an existing memo file. Returns 0; the system's error number when it cannot be opened
  // (2 when missing); 60 when it is shorter than 6 bytes or does not start with "M3".
  static int Open(platform::FileSystem& files, const std::string& path, platform::OpenMode mode,
                  FatalHandler& fatal, std::unique_ptr<MemoFile>* out);
  // Writes a new memo file of 6 bytes, "M3" and an empty free chain. Fatal 45 naming the file when
  // it cannot be created; fatal with the system's number when the write fails.
  static void CreateEmpty(platform::FileSystem& files, const std::string& path,
                          FatalHandler& fatal);

  // The memo whose chain starts at `first` (blank for 0): zero bytes at the end of a block's text
  // count as spaces. Fatal 60 for a block that cannot be read in full.
  void Read(uint32_t first, Memo* memo);
  // Stores `memo` in a new chain and returns its first block, 0 for an all-space memo.
  uint32_t Write(const Memo& memo);
  // Stores `memo` over the chain starting at `first` (REQUIRES: first != 0); returns the first
  // block, 0 when the memo is now blank (the chain freed).
  uint32_t Rewrite(uint32_t first, const Memo& memo);
  // Puts the chain starting at `first` on the free chain.
  void Free(uint32_t first);
  void Sync();
  // For a long walk: fetches `blocks` (in any order; a block's number is its block in the cache)
  // into the file's window beside what it holds. A failed read is left for the block's own
  // read to report.
  void FetchAhead(std::vector<CachedFile::WindowBlock> blocks);

  const std::string& path() const { return file_->path(); }
  platform::File& file() { return *file_; }
  // The read cache in front of the file: memo blocks as its blocks, the 6-byte header as its head.
  CachedFile& cache() { return *file_; }
  uint32_t free_head() const { return free_head_; }
  // Whole blocks in the file.
  uint32_t block_count();

 private:
  MemoFile(std::unique_ptr<platform::File> file, uint32_t free_head, FatalHandler& fatal);

  [[noreturn]] void Corrupt();
  [[noreturn]] void IoFailure(const platform::IoStatus& status);
  uint64_t FileSize();
  uint32_t ReadLink(uint32_t block);
  // The blocks of the chain starting at `first`, in order.
  std::vector<uint32_t> Chain(uint32_t first);
  // Block numbers for n new blocks at the end of the file, after padding it to a boundary.
  std::vector<uint32_t> Append(size_t n);
  void WriteBlock(uint32_t block, uint32_t link, const char* text, size_t len);
  void WriteLink(uint32_t block, uint32_t link);
  void WriteHeader();

  std::unique_ptr<CachedFile> file_;
  // Blocks the file was last seen to hold: a read of a block within it asks the file system for
  // no size (the file only grows while open; a block cut off since reads short and is reported).
  uint32_t seen_blocks_ = 0;
  uint32_t free_head_;
  FatalHandler& fatal_;
};

// The length of `memo` without its trailing spaces.
size_t StoredLength(const Memo& memo);

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_MEMO_FILE_H_
