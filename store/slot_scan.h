// A scan of an open file set's live records in the order of its files, for a search that looks
// at every record once and keeps few: the data file's slots front to back, and the memos asked
// for, kMemoGroup at a time, in the order of the memo file's blocks; each file in reads of at most
// kScanRead bytes (or the read room given) into one buffer used again and again. A set's memos
// lie in the order of its slots but for the ones rewritten since, so the groups read the memo
// file about once between them; a set whose memos were written in another order may have
// every group read all of it.
//
// What it hands over is what Get would read: the files are read through the set's own open files
// (so a read-only open's view of the change log's committed changes is seen), and a memo is the
// one MemoFile::Read gives. A memo is 210 bytes and a block holds 252 of text, so the first block
// of a chain holds all of it; the rest of a chain is never read.
//
// Memory: one read buffer (no larger than the files need), the memos of one read, and 8 bytes for
// each memo of a group (8 MiB), whatever the size of the set.
//
// Errors as Get reports them, fatal through the set's handler: a slot that cannot be read in full
// (36, the data file), a memo block outside the memo file (60, the memo file; checked for every
// live record, asked for or not, as a read of every record would find it), a failed read.
#ifndef ROLLBOOK_STORE_SLOT_SCAN_H_
#define ROLLBOOK_STORE_SLOT_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "store/addres_file.h"
#include "store/memo_file.h"
#include "store/record.h"

namespace rollbook::store {

// Reads this small stay in the processor's cache between the kernel's copy and the search, and
// a small set's scan faults in few pages; the calls they cost are few beside the copy.
inline constexpr size_t kScanRead = size_t{64} << 10;
inline constexpr size_t kMemoGroup = size_t{1} << 20;
static_assert(kMemoBlockText >= kMemoSize, "a memo's first block holds all of it");

class SlotScan {
 public:
  // Live records, in slot order, a read's worth at a time: their numbers and their 144 data bytes
  // (valid during the call). The visitor sets (*wanted)[i] for each whose memo it wants; it comes
  // all false.
  using DataVisitor =
      std::function<void(std::span<const uint32_t> records, std::span<const uint8_t* const> data,
                         std::vector<bool>* wanted)>;
  // The memos wanted that are not blank, some at a time: those of each group in the order of
  // their blocks (records sharing a block in record order), each group once the data visitor has
  // asked for its last memo, before the next read of the data file.
  using MemoVisitor =
      std::function<void(std::span<const uint32_t> records, std::span<const Memo> memos)>;

  // REQUIRES: `file` is open and no change is under way. `read_room`: the bytes of one read
  // (at least a slot's or a memo block's, whichever is more); `memo_group`: the memos of a group
  // (at least one).
  explicit SlotScan(AddresFile& file, size_t read_room = kScanRead, size_t memo_group = kMemoGroup)
      : file_(file), read_room_(read_room), memo_group_(memo_group) {}

  void Run(const DataVisitor& data, const MemoVisitor& memo);

 private:
  AddresFile& file_;
  size_t read_room_;
  size_t memo_group_;
};

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_SLOT_SCAN_H_
