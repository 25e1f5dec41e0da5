// The open data file: its header in memory, and the slot rules of adding, rewriting and deleting
// records (layout in data_format.h).
//
//   Add     the free chain's head slot is reused when it is marked deleted, else a slot is
//           appended; highest/lowest follow; new stamp, header rewritten.
//   Rewrite status gains 0x04 and loses 0x40; prefix and data written over the slot; the header
//           only when asked (a key value changed).
//   Delete  status gains 0x10 and loses 0x40, the slot's long takes the old chain head, only the
//           prefix is written; the slot heads the chain (last in, first out); highest/lowest are
//           stepped to the next live slot; new stamp, header rewritten.
//
// Every number taken from the file is checked before use: a chain head outside the slots is not
// followed (the add appends), a slot that cannot be read in full is fatal 36, and an append to a
// file shorter than its slot count says is fatal 36 rather than a write past the end.
#ifndef ROLLBOOK_STORE_DATA_FILE_H_
#define ROLLBOOK_STORE_DATA_FILE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "store/block_cache.h"
#include "store/data_format.h"
#include "store/fatal.h"

namespace rollbook::store {

struct Slot {
  uint8_t status = 0;
  uint32_t link = 0;  // live: first memo block; deleted: next slot on the free chain
  std::array<uint8_t, kRecordData> data{};
  bool deleted() const { return (status & kStatusDeleted) != 0; }
};

// A slot read in place: its prefix, and its data as the cache (or the file's own buffer) holds it,
// valid until the next call on the data file.
struct SlotView {
  uint8_t status = 0;
  uint32_t link = 0;
  const uint8_t* data = nullptr;  // kRecordData bytes; null when deleted
  bool deleted() const { return (status & kStatusDeleted) != 0; }
};

class DataFile {
 public:
  DataFile(std::unique_ptr<platform::File> file, const DataHeader& header, FatalHandler& fatal,
           platform::Clock& clock);

  const DataHeader& header() const { return header_; }
  const std::string& path() const { return file_->path(); }
  platform::File& file() { return *file_; }
  // The read cache in front of the file: slots as its blocks, header and descriptors as its head.
  CachedFile& cache() { return *file_; }
  // Slots minus deleted records (0 when the header's counts disagree).
  uint32_t live_count() const;

  // Slot n: the prefix, and the data when it is live. Fatal 36 when either cannot be read in full.
  // REQUIRES: 1 <= n <= header().slots.
  Slot Read(uint32_t n);
  // The same in place, without a copy of the data (see SlotView).
  SlotView View(uint32_t n);
  // Only the prefix. Fatal 36 when it cannot be read in full.
  Slot ReadPrefix(uint32_t n);
  // For a long walk: fetches slots `slots` (ascending, each once; a slot's number is its block)
  // into the file's window beside what it holds, and appends the first memo block of each
  // live one fetched to *memo_blocks, at the slot's place. Slots outside 1..slots() are left out;
  // a failed read is left for the slot's own read to report.
  void FetchAhead(const std::vector<CachedFile::WindowBlock>& slots,
                  std::vector<CachedFile::WindowBlock>* memo_blocks);

  // Writes a new record with its first memo block; returns its number.
  uint32_t Add(const uint8_t data[kRecordData], uint32_t memo_block);
  // Rewrites live record n read with `status`.
  void Rewrite(uint32_t n, uint8_t status, uint32_t memo_block, const uint8_t data[kRecordData],
               bool stamp);
  // Marks live record n (read with `status`) deleted.
  void Delete(uint32_t n, uint8_t status);

  // Puts the declared create attribute into the header and rewrites it, no new stamp.
  void RepairCreateAttribute();
  void Sync();

  [[noreturn]] void Corrupt();
  [[noreturn]] void IoFailure(const platform::IoStatus& status);

 private:
  uint64_t SlotOffset(uint32_t n) const;
  void WriteHeader(bool stamp);
  void Write(uint64_t offset, const void* bytes, size_t n);

  std::unique_ptr<CachedFile> file_;
  uint8_t read_[kSlotSize];  // a slot View read from the file rather than found in the cache
  DataHeader header_;
  FatalHandler& fatal_;
  platform::Clock& clock_;
};

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_DATA_FILE_H_
