#include "store/slot_scan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "store/addres_file_impl.h"
#include "store/coding.h"
#include "store/data_file.h"

namespace rollbook::store {
namespace {

// A wanted memo: its first block and its record.
struct WantedMemo {
  uint32_t block;
  uint32_t record;
};

// The memo in the block `raw` as MemoFile::Read makes it: zero bytes at the end of the block's
// text count as spaces.
void MemoOfBlock(const uint8_t* raw, Memo* memo) {
  size_t text = kMemoBlockText;
  for (uint64_t word = 0; text >= 8; text -= 8) {  // eight bytes at a time, then byte by byte
    std::memcpy(&word, raw + kMemoBlockLink + text - 8, 8);
    if (word != 0) break;
  }
  while (text > 0 && raw[kMemoBlockLink + text - 1] == 0) --text;
  const size_t copy = std::min<size_t>(text, kMemoSize);
  std::memcpy(memo->data(), raw + kMemoBlockLink, copy);
  std::memset(memo->data() + copy, ' ', kMemoSize - copy);
}

// The buffer of the reads: grown without keeping what it held, never cleared.
class ReadRoom {
 public:
  void Reserve(size_t bytes) {
    if (bytes <= size_) return;
    bytes_ = std::make_unique_for_overwrite<uint8_t[]>(bytes);
    size_ = bytes;
  }
  uint8_t* data() { return bytes_.get(); }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};

}  // namespace

void SlotScan::Run(const DataVisitor& data_visitor, const MemoVisitor& memo_visitor) {
  AddresFileImpl& f = *file_.impl_;
  DataFile& data = *f.data;
  MemoFile& memos = *f.memo;
  const uint32_t slots = data.header().slots;
  const uint64_t record_offset = data.header().record_offset;
  uint32_t blocks = memos.block_count();

  std::vector<WantedMemo> wanted;
  Memo text;
  const auto per_read = static_cast<uint32_t>(std::max<size_t>(1, read_room_ / kSlotSize));
  // No larger than the file needs, and not cleared: each read fills what it hands over, and a
  // small set's scan is not to pay for faulting in a whole read's room.
  ReadRoom buf;
  buf.Reserve(size_t{std::min(per_read, slots)} * kSlotSize);
  std::vector<uint32_t> records, links;
  std::vector<const uint8_t*> bytes;
  std::vector<bool> want;
  std::vector<Slot> short_slots;  // read one by one
  records.reserve(per_read);
  links.reserve(per_read);
  bytes.reserve(per_read);
  short_slots.reserve(per_read);
  auto take = [&](uint32_t n, uint32_t link, const uint8_t* record) {
    if (link > blocks) {  // outside the file: the read of the memo reports it
      memos.Read(link, &text);
      blocks = memos.block_count();
    }
    records.push_back(n);
    links.push_back(link);
    bytes.push_back(record);
  };

  // The memos of `wanted`, in the order of their blocks (records sharing a block in record
  // order, as they came), a read from the next wanted block on as far as the buffer reaches.
  const auto per_memo_read =
      static_cast<uint32_t>(std::max<size_t>(1, read_room_ / kMemoBlockSize));
  std::vector<Memo> texts;  // the first `used` of them filled by a read
  std::vector<uint32_t> memo_records;
  auto read_memos = [&] {
    if (wanted.empty()) return;
    auto by_block = [](const WantedMemo& a, const WantedMemo& b) {
      return a.block != b.block ? a.block < b.block : a.record < b.record;
    };
    if (!std::is_sorted(wanted.begin(), wanted.end(), by_block)) {
      std::sort(wanted.begin(), wanted.end(), by_block);
    }
    const uint32_t memo_reads = std::min(per_memo_read, blocks);
    buf.Reserve(size_t{memo_reads} * kMemoBlockSize);
    if (texts.size() < memo_reads) texts.resize(memo_reads);
    size_t next = 0;
    while (next < wanted.size()) {
      const uint32_t first = wanted[next].block;
      const uint32_t count = std::min(per_memo_read, blocks - first + 1);
      size_t got = 0;
      platform::IoStatus status =
          memos.file().ReadAt(kMemoHeaderSize + uint64_t{first - 1} * kMemoBlockSize, buf.data(),
                              size_t{count} * kMemoBlockSize, &got);
      if (!status.ok()) memos.Read(first, &text);  // reports the failure as a read of the memo
      const uint32_t whole = static_cast<uint32_t>(got / kMemoBlockSize);
      memo_records.clear();
      size_t used = 0;
      for (; next < wanted.size() && wanted[next].block < first + count; ++next) {
        const uint32_t block = wanted[next].block;
        if (used == texts.size()) texts.emplace_back();  // records sharing blocks
        Memo& memo = texts[used++];
        if (block - first < whole) {
          MemoOfBlock(buf.data() + size_t{block - first} * kMemoBlockSize, &memo);
        } else {
          memos.Read(block, &memo);  // the file is shorter than it was: fatal there
        }
        memo_records.push_back(wanted[next].record);
      }
      memo_visitor(memo_records, std::span<const Memo>(texts.data(), used));
    }
    wanted.clear();
  };

  for (uint64_t from = 1; from <= slots; from += per_read) {
    const auto first = static_cast<uint32_t>(from);
    const uint32_t count = std::min(per_read, slots - first + 1);
    size_t got = 0;
    platform::IoStatus status = data.file().ReadAt(record_offset + uint64_t{first - 1} * kSlotSize,
                                                   buf.data(), size_t{count} * kSlotSize, &got);
    if (!status.ok()) data.IoFailure(status);
    records.clear();
    links.clear();
    bytes.clear();
    short_slots.clear();
    const uint32_t whole = std::min(count, static_cast<uint32_t>(got / kSlotSize));
    for (uint32_t i = 0; i < whole; ++i) {
      const uint8_t* raw = buf.data() + size_t{i} * kSlotSize;
      if ((raw[0] & kStatusDeleted) != 0) continue;
      take(first + i, coding::GetU32(raw + 1), raw + kSlotPrefix);
    }
    // The slots the read fell short of, one by one as Get reads them: fatal where one is live
    // and cut short.
    for (uint32_t i = whole; i < count; ++i) {
      short_slots.push_back(data.Read(first + i));
      const Slot& s = short_slots.back();
      if (!s.deleted()) take(first + i, s.link, s.data.data());
    }
    if (records.empty()) continue;
    want.assign(records.size(), false);
    data_visitor(records, bytes, &want);
    for (size_t i = 0; i < records.size(); ++i) {
      if (want[i] && links[i] != 0) wanted.push_back({links[i], records[i]});
    }
    if (wanted.size() >= memo_group_) read_memos();
  }
  read_memos();
}

}  // namespace rollbook::store
