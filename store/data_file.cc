/*
 * Carries out slot operations against a header held in memory. Reads go through the block cache
 * and are checked against the header's slot count; Add and Delete write the slot first, then
 * adjust the rest of the header and write it out whole with a new stamp. Failed or short reads go
 * to the fatal handler and then abort, so callers get no error code to test.
 */
#include "store/data_file.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "store/coding.h"
#include "store/errors.h"

namespace rollbook::store {

DataFile::DataFile(std::unique_ptr<platform::File> file, const DataHeader& header,
                   FatalHandler& fatal, platform::Clock& clock)
    : file_(std::make_unique<CachedFile>(std::move(file), header.record_offset, kSlotSize)),
      header_(header),
      fatal_(fatal),
      clock_(clock) {}

uint32_t DataFile::live_count() const {
  return header_.deleted <= header_.slots ? header_.slots - header_.deleted : 0;
}

void DataFile::Corrupt() {
  fatal_.Fatal(kInvalidDataFile, path());
  std::abort();  // a handler that returns breaks its contract
}

void DataFile::IoFailure(const platform::IoStatus& status) {
  fatal_.Fatal(status.dos, path() + " :" + std::to_string(status.dos));
  std::abort();
}

// Slots count from 1: with records at 393, slot 3 starts at 393 + 2 * 149 = 691. The subtraction
// is done in 32 bits, so n = 0 would wrap.
uint64_t DataFile::SlotOffset(uint32_t n) const {
  return uint64_t{header_.record_offset} + uint64_t{n - 1} * kSlotSize;
}

void DataFile::Write(uint64_t offset, const void* bytes, size_t n) {
  platform::IoStatus status = file_->WriteAt(offset, bytes, n);
  if (!status.ok()) IoFailure(status);
}

void DataFile::WriteHeader(bool stamp) {
  if (stamp) TakeStamp(&header_, clock_);
  uint8_t raw[kHeaderSize];
  EncodeDataHeader(header_, raw);
  Write(0, raw, kHeaderSize);
}

Slot DataFile::ReadPrefix(uint32_t n) {
  if (n == 0 || n > header_.slots) Corrupt();
  uint8_t prefix[kSlotPrefix];
  size_t got = 0;
  platform::IoStatus status = file_->ReadAt(SlotOffset(n), prefix, kSlotPrefix, &got);
  if (!status.ok()) IoFailure(status);
  if (got != kSlotPrefix) Corrupt();
  Slot slot;
  slot.status = prefix[0];
  slot.link = coding::GetU32(prefix + 1);
  return slot;
}

void DataFile::FetchAhead(const std::vector<CachedFile::WindowBlock>& slots,
                          std::vector<CachedFile::WindowBlock>* memo_blocks) {
  // Each slot's memo link taken as the slot lands, by the thread that read it (the copy is in
  // that thread's cache, not this one's); 0 for a slot not fetched, deleted or without a memo.
  std::vector<uint32_t> links(slots.size(), 0);
  (void)file_->Fetch(slots, [&](size_t j, const uint8_t* prefix) {
    if (slots[j].block <= header_.slots && !(prefix[0] & kStatusDeleted)) {
      links[j] = coding::GetU32(prefix + 1);
    }
  });
  // Gathering here rather than in the callback keeps the memo blocks in slot order and spares the
  // reading threads a shared vector.
  for (size_t j = 0; j < slots.size(); ++j) {
    if (links[j] != 0) memo_blocks->push_back({links[j], slots[j].place});
  }
}

SlotView DataFile::View(uint32_t n) {
  if (n == 0 || n > header_.slots) Corrupt();
  // Prefix and data in one read, from the cache in place where it holds the slot (slot n is the
  // cache's block n); a deleted slot needs only its prefix.
  platform::IoStatus status;
  // Null with an ok status means the slot isn't cached and is read from the file; `got` starts at
  // full size so that a cached slot passes the length tests below.
  const uint8_t* raw = file_->PeekBlock(n, &status);
  size_t got = kSlotSize;
  if (raw == nullptr) {
    if (status.ok()) status = file_->ReadAt(SlotOffset(n), read_, kSlotSize, &got);
    if (!status.ok()) IoFailure(status);
    raw = read_;
  }
  if (got < static_cast<size_t>(kSlotPrefix)) Corrupt();
  SlotView slot;
  slot.status = raw[0];
  slot.link = coding::GetU32(raw + 1);
  if (slot.deleted()) return slot;
  if (got != static_cast<size_t>(kSlotSize)) Corrupt();
  slot.data = raw + kSlotPrefix;
  return slot;
}

Slot DataFile::Read(uint32_t n) {
  SlotView view = View(n);
  Slot slot;
  slot.status = view.status;
  slot.link = view.link;
  if (!view.deleted()) std::memcpy(slot.data.data(), view.data, kRecordData);
  return slot;
}

uint32_t DataFile::Add(const uint8_t data[kRecordData], uint32_t memo_block) {
  uint32_t n = 0;
  uint32_t head = header_.free_head;
  // A head that is out of range or not marked deleted leaves n at 0, and the add appends instead.
  if ((header_.attributes & kAttrReuse) && head != 0 && head <= header_.slots) {
    Slot free = ReadPrefix(head);
    if (free.deleted()) {
      n = head;
      // The link must be taken before the slot is overwritten, since its bytes then hold the memo
      // block.
      header_.free_head = free.link;
      if (header_.deleted > 0) --header_.deleted;
    }
  }
  if (n == 0) {
    uint64_t size = 0;
    platform::IoStatus status = file_->Size(&size);
    if (!status.ok()) IoFailure(status);
    // The maximum is tested first because slots + 1 would wrap. With 10 slots the file must reach
    // 393 + 10 * 149 = 1883, where slot 11 begins.
    if (header_.slots == UINT32_MAX || size < SlotOffset(header_.slots + 1)) Corrupt();
    n = ++header_.slots;
  }
  uint8_t slot[kSlotSize];
  slot[0] = kStatusAdded;
  coding::PutU32(slot + 1, memo_block);
  std::copy(data, data + kRecordData, slot + kSlotPrefix);
  Write(SlotOffset(n), slot, kSlotSize);
  if (n > header_.highest) header_.highest = n;
  if (header_.lowest == 0 || n < header_.lowest) header_.lowest = n;
  WriteHeader(/*stamp=*/true);
  return n;
}

void DataFile::Rewrite(uint32_t n, uint8_t status, uint32_t memo_block,
                       const uint8_t data[kRecordData], bool stamp) {
  uint8_t slot[kSlotSize];
  // For example, 0x41 becomes 0x45 and then 0x05.
  slot[0] = static_cast<uint8_t>((status | kStatusUpdated) & ~kStatusHeld);
  coding::PutU32(slot + 1, memo_block);
  std::copy(data, data + kRecordData, slot + kSlotPrefix);
  Write(SlotOffset(n), slot, kSlotSize);
  if (stamp) WriteHeader(/*stamp=*/true);
}

void DataFile::Delete(uint32_t n, uint8_t status) {
  uint8_t prefix[kSlotPrefix];
  prefix[0] = static_cast<uint8_t>((status | kStatusDeleted) & ~kStatusHeld);
  // With head 7, deleting slot 3 stores 7 in its link and makes 3 the head; the next reusing Add
  // takes 3 and restores 7.
  coding::PutU32(prefix + 1, header_.free_head);
  Write(SlotOffset(n), prefix, kSlotPrefix);
  header_.free_head = n;
  ++header_.deleted;
  if (n == header_.highest) {
    // Starting within the slot count keeps ReadPrefix from failing. If 5 is deleted and 4 already
    // was, h stops at 3; 0 means none is live.
    uint32_t h = n - 1 < header_.slots ? n - 1 : header_.slots;
    while (h > 0 && ReadPrefix(h).deleted()) --h;
    header_.highest = h;
  }
  if (n == header_.lowest) {
    uint32_t l = n + 1;
    while (l <= header_.slots && ReadPrefix(l).deleted()) ++l;
    header_.lowest = l <= header_.slots ? l : 0;
  }
  WriteHeader(/*stamp=*/true);
}

void DataFile::RepairCreateAttribute() {
  // Only the create bit changes: 0x0028 becomes 0x00A8.
  header_.attributes = static_cast<uint16_t>((header_.attributes & ~kAttrCreate) |
                                             (kDeclaredAttributes & kAttrCreate));
  WriteHeader(/*stamp=*/false);
}

void DataFile::Sync() {
  platform::IoStatus status = file_->Sync();
  if (!status.ok()) IoFailure(status);
}

}  // namespace rollbook::store
