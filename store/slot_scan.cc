#include "store/slot_scan.h"

#include <algorithm>
#include <cstring>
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
  while (text > 0 && raw[kMemoBlockLink + text - 1] == 0) --text;
  const size_t copy = std::min<size_t>(text, kMemoSize);
  std::memcpy(memo->data(), raw + kMemoBlockLink, copy);
  std::memset(memo->data() + copy, ' ', kMemoSize - copy);
}

// The wanted memos ordered by block, records of one block in the order they came (a counting
// sort: the blocks are bounded by the file's block count).
std::vector<WantedMemo> ByBlock(const std::vector<WantedMemo>& wanted, uint32_t blocks) {
  std::vector<uint32_t> start(static_cast<size_t>(blocks) + 2, 0);
  for (const WantedMemo& w : wanted) ++start[w.block + 1];
  for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  std::vector<WantedMemo> out(wanted.size());
  for (const WantedMemo& w : wanted) out[start[w.block]++] = w;
  return out;
}

}  // namespace

void SlotScan::Run(const SlotVisitor& slot, const MemoVisitor& memo) {
  AddresFileImpl& f = *file_.impl_;
  DataFile& data = *f.data;
  MemoFile& memos = *f.memo;
  const uint32_t slots = data.header().slots;
  const uint64_t record_offset = data.header().record_offset;
  const uint32_t blocks = memos.block_count();

  std::vector<uint8_t> buf(kScanRead);
  std::vector<WantedMemo> wanted;
  Memo text;
  auto take = [&](uint32_t n, uint32_t link, const uint8_t* record) {
    if (link > blocks) {  // outside the file: the read of the memo reports it
      memos.Read(link, &text);
      if (slot(n, record)) memo(n, text);
      return;
    }
    if (slot(n, record) && link != 0) wanted.push_back({link, n});
  };

  const uint32_t per_read = static_cast<uint32_t>(kScanRead / kSlotSize);
  for (uint32_t first = 1; first <= slots && first != 0; first += per_read) {
    const uint32_t count = std::min(per_read, slots - first + 1);
    size_t got = 0;
    platform::IoStatus status = data.file().ReadAt(record_offset + uint64_t{first - 1} * kSlotSize,
                                                   buf.data(), size_t{count} * kSlotSize, &got);
    if (!status.ok()) data.IoFailure(status);
    const uint32_t whole = static_cast<uint32_t>(got / kSlotSize);
    for (uint32_t i = 0; i < whole && i < count; ++i) {
      const uint8_t* raw = buf.data() + size_t{i} * kSlotSize;
      if ((raw[0] & kStatusDeleted) != 0) continue;
      take(first + i, coding::GetU32(raw + 1), raw + kSlotPrefix);
    }
    // The slots the read fell short of, one by one as Get reads them: fatal where one is live
    // and cut short.
    for (uint32_t i = whole; i < count; ++i) {
      Slot s = data.Read(first + i);
      if (!s.deleted()) take(first + i, s.link, s.data.data());
    }
  }
  if (wanted.empty()) return;

  const std::vector<WantedMemo> ordered = ByBlock(wanted, blocks);
  wanted = {};
  const uint32_t per_memo_read = static_cast<uint32_t>(kScanRead / kMemoBlockSize);
  size_t next = 0;
  while (next < ordered.size()) {
    // A read from the next wanted block on, as far as the buffer reaches.
    const uint32_t first = ordered[next].block;
    const uint32_t count = std::min(per_memo_read, blocks - first + 1);
    size_t got = 0;
    platform::IoStatus status =
        memos.file().ReadAt(kMemoHeaderSize + uint64_t{first - 1} * kMemoBlockSize, buf.data(),
                            size_t{count} * kMemoBlockSize, &got);
    if (!status.ok()) memos.Read(first, &text);  // reports the failure as a read of the memo
    const uint32_t whole = static_cast<uint32_t>(got / kMemoBlockSize);
    for (; next < ordered.size() && ordered[next].block < first + count; ++next) {
      const uint32_t block = ordered[next].block;
      if (block - first < whole) {
        MemoOfBlock(buf.data() + size_t{block - first} * kMemoBlockSize, &text);
      } else {
        memos.Read(block, &text);  // the file is shorter than it was: fatal there
      }
      memo(ordered[next].record, text);
    }
  }
}

}  // namespace rollbook::store
