// AddresFile::Check: every file of the open set against its layout and against each other, in
// plain words. Reads only, and never through the fatal paths: a damaged file becomes findings.
//
//   data file  slot count vs file size; free chain in range, marked deleted, without loops, as long
//              as the deleted count, holding every deleted slot; highest and lowest live record
//   memo file  every live record's chain in range, no block used twice, the free chain likewise,
//              no block lost
//   key files  KeyFile::Check, then each key against the data file: every live record that is
//              entered has exactly one entry, with its value; no entry for any other record
// Findings of the last group, and all of the key files' own, are mended by a key rebuild.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "store/addres_file.h"
#include "store/addres_file_impl.h"
#include "store/coding.h"
#include "store/key_node.h"

namespace rollbook::store {
namespace {

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Drops the first four characters of the declared key name, so every name in kKeys must have at
// least four of them: substr throws on a shorter one.
std::string KeyName(int k) { return std::string(kKeys[k].name).substr(4); }  // "BY_LNAME"

// A copy of one slot as read from the disk. What link means depends on the status: for a live slot
// it is the first memo block, for a deleted one the next slot on the free chain, so each pass
// tests live() before it follows link.
struct SlotInfo {
  uint8_t status = 0;
  uint32_t link = 0;
  std::array<uint8_t, kRecordData> data{};
  bool live() const { return (status & kStatusDeleted) == 0; }
};

// One run over an open file set. ReadHeaders must come first and ReadSlots second, because the
// later passes work from header_, memo_free_ and slots_ rather than reading the slots again. Run
// moves findings_ out, so a Checker serves for one run.
class Checker {
 public:
  explicit Checker(AddresFileImpl& f)
      : f_(f), data_name_(BaseName(f.data->path())), memo_name_(BaseName(f.memo->path())) {}

  std::vector<Finding> Run() {
    // Without both headers there is no slot count and no chain head to judge by, so the run ends
    // with the finding just added.
    if (!ReadHeaders()) return std::move(findings_);
    ReadSlots();
    CheckFreeChain();
    CheckLiveBounds();
    CheckMemo();
    for (int k = 0; k < kKeyCount; ++k) {
      if (f_.keys[k]) CheckKey(k);
    }
    return std::move(findings_);
  }

 private:
  // keys_only marks a finding that a key rebuild mends; CheckKey sets it on each of its findings,
  // the other passes leave it false.
  void Add(const std::string& file, const std::string& message, bool keys_only = false) {
    findings_.push_back({file, message, keys_only});
  }

  // The headers as they are on the disk, which is what a later open will see.
  bool ReadHeaders() {
    uint8_t raw[kHeaderSize];
    size_t got = 0;
    if (!f_.data->file().ReadAt(0, raw, kHeaderSize, &got).ok() || got != kHeaderSize) {
      Add(data_name_, "the header cannot be read");
      return false;
    }
    header_ = DecodeDataHeader(raw);
    // A difference is only reported: the passes below go on with the header from the disk.
    if (!(header_ == f_.data->header())) {
      Add(data_name_, "the header on the disk differs from the one in use");
    }
    uint8_t memo[kMemoHeaderSize];
    if (!f_.memo->file().ReadAt(0, memo, kMemoHeaderSize, &got).ok() || got != kMemoHeaderSize) {
      Add(memo_name_, "the memo file has no header");
      return false;
    }
    memo_free_ = coding::GetU32(memo + 2);
    if (memo_free_ != f_.memo->free_head()) {
      Add(memo_name_, "the free chain head on the disk differs from the one in use");
    }
    return true;
  }

  void ReadSlots() {
    const DataHeader& h = header_;
    platform::File& file = f_.data->file();
    uint64_t size = 0;
    if (!file.Size(&size).ok()) {
      Add(data_name_, "the size of the file cannot be read");
      return;
    }
    // Widened to 64 bits before the multiplication, so that a damaged slot count near the 32-bit
    // limit gives a large end instead of a wrapped, small one.
    uint64_t end = uint64_t{h.record_offset} + uint64_t{h.slots} * kSlotSize;
    // Counts complete slots only. The comparison guards the unsigned subtraction, which would wrap
    // for a file that ends before its first slot.
    uint64_t whole = size > h.record_offset ? (size - h.record_offset) / kSlotSize : 0;
    if (size < end) {
      Add(data_name_, "the header counts " + std::to_string(h.slots) +
                          " slots but the file holds " + std::to_string(whole));
    } else if (size > end) {
      Add(data_name_, std::to_string(size - end) + " bytes follow the last slot");
    }
    // The smaller count is used, so a header that claims too many slots cannot force a huge
    // allocation. With 10 slots in the header and 7 in the file, 7 are checked, and a chain that
    // leads to slot 8 is reported as outside the file.
    uint64_t n = whole < h.slots ? whole : h.slots;
    slots_.resize(n);
    constexpr uint64_t kBatch = 256;
    std::vector<uint8_t> raw(kBatch * kSlotSize);
    // Slots are read in batches to save reads: for n = 600 they start at 0, 256 and 512, and the
    // last one holds 88.
    for (uint64_t first = 0; first < n; first += kBatch) {
      uint64_t count = std::min(kBatch, n - first);
      size_t want = static_cast<size_t>(count * kSlotSize), got = 0;
      if (!file.ReadAt(h.record_offset + first * kSlotSize, raw.data(), want, &got).ok() ||
          got != want) {
        Add(data_name_, "slots from " + std::to_string(first + 1) + " on cannot be read");
        // Keeps the slots of the earlier batches and drops the rest, which would otherwise pass
        // for live slots full of zeros. The shorter slots_ also tells CheckLiveBounds not to judge
        // the bounds.
        slots_.resize(first);
        return;
      }
      for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* slot = raw.data() + i * kSlotSize;
        SlotInfo& info = slots_[first + i];
        info.status = slot[0];
        info.link = coding::GetU32(slot + 1);
        std::copy(slot + kSlotPrefix, slot + kSlotSize, info.data.begin());
      }
      if (f_.slot_progress) f_.slot_progress(first + count, n);
    }
  }

  void CheckFreeChain() {
    const DataHeader& h = header_;
    // Indexed by slot number, so entry 0 is unused; slot s itself is slots_[s - 1].
    std::vector<bool> on_chain(slots_.size() + 1, false);
    uint64_t length = 0;
    // The walk must end even on a damaged chain: each step either marks a slot not seen before or
    // breaks off.
    for (uint32_t s = h.free_head; s != 0;) {
      if (s > slots_.size()) {
        Add(data_name_, "the free chain leads to slot " + std::to_string(s) + ", outside the file");
        break;
      }
      if (on_chain[s]) {
        Add(data_name_, "the free chain runs in a loop at slot " + std::to_string(s));
        break;
      }
      on_chain[s] = true;
      ++length;
      // The link of a live slot is a memo block number, so following it would lead to an unrelated
      // slot.
      if (slots_[s - 1].live()) {
        Add(data_name_, "slot " + std::to_string(s) + " is on the free chain but not deleted");
        break;
      }
      s = slots_[s - 1].link;
    }
    // length is how far the walk came, so a broken chain usually shows up here as well. A chain 4,
    // 7, 4 with 5 deleted records in the header gives the loop finding and then a count of 2
    // against 5.
    if (length != h.deleted) {
      Add(data_name_, "the header counts " + std::to_string(h.deleted) +
                          " deleted records but the free chain holds " + std::to_string(length));
    }
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (!slots_[i].live() && !on_chain[i + 1]) {
        Add(data_name_, "deleted slot " + std::to_string(i + 1) + " is not on the free chain");
      }
    }
  }

  // Slot numbers start at 1, which leaves 0 to mean that no record is live, in the header as well
  // as here. With only slots 2 and 5 live, lowest stays at 2 and highest ends at 5.
  void CheckLiveBounds() {
    const DataHeader& h = header_;
    uint32_t lowest = 0, highest = 0;
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (!slots_[i].live()) continue;
      if (lowest == 0) lowest = static_cast<uint32_t>(i + 1);
      highest = static_cast<uint32_t>(i + 1);
    }
    if (slots_.size() != h.slots) return;  // already reported; the bounds cannot be judged
    if (h.highest != highest) {
      Add(data_name_, "the header names " + std::to_string(h.highest) +
                          " as the highest live record, but it is " + std::to_string(highest));
    }
    if (h.lowest != lowest) {
      Add(data_name_, "the header names " + std::to_string(h.lowest) +
                          " as the lowest live record, but it is " + std::to_string(lowest));
    }
  }

  // Reads the link of memo block b; false when it cannot be read.
  bool MemoLink(uint32_t b, uint32_t* link) {
    uint8_t raw[kMemoBlockLink];
    size_t got = 0;
    // Blocks are numbered from 1, so block 3 starts two block sizes after the memo header. b must
    // not be 0, for which b - 1 would wrap.
    uint64_t offset = kMemoHeaderSize + uint64_t{b - 1} * kMemoBlockSize;
    if (!f_.memo->file().ReadAt(offset, raw, kMemoBlockLink, &got).ok() || got != kMemoBlockLink) {
      return false;
    }
    *link = coding::GetU32(raw);
    return true;
  }

  // Walks a chain, claiming its blocks for `owner`.
  void WalkMemo(uint32_t first, const std::string& owner, std::vector<std::string>* claimed) {
    uint32_t blocks = static_cast<uint32_t>(claimed->size() - 1);
    for (uint32_t b = first; b != 0;) {
      if (b > blocks) {
        Add(memo_name_, owner + " leads to block " + std::to_string(b) + ", outside the file");
        return;
      }
      // An empty string means unclaimed, so owner must never be empty. The same test catches
      // loops: a chain that returns to one of its own blocks is reported with the same owner
      // twice. Stopping here gives one finding for a shared tail rather than one for each block in
      // it.
      if (!(*claimed)[b].empty()) {
        Add(memo_name_,
            "block " + std::to_string(b) + " belongs to " + (*claimed)[b] + " and to " + owner);
        return;
      }
      (*claimed)[b] = owner;
      uint32_t link = 0;
      // The block is already claimed, so it is not reported as lost too; blocks reachable only
      // through it will be.
      if (!MemoLink(b, &link)) {
        Add(memo_name_, "block " + std::to_string(b) + " cannot be read");
        return;
      }
      b = link;
    }
  }

  void CheckMemo() {
    uint64_t size = 0;
    if (!f_.memo->file().Size(&size).ok() || size < kMemoHeaderSize) {
      Add(memo_name_, "the memo file has no header");
      return;
    }
    uint64_t blocks = (size - kMemoHeaderSize) / kMemoBlockSize;
    // One entry more than there are blocks, so that a block number is its own index; WalkMemo
    // takes the block count back from this size.
    std::vector<std::string> claimed(static_cast<size_t>(blocks) + 1);
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].live() && slots_[i].link != 0) {
        WalkMemo(slots_[i].link, "the memo of record " + std::to_string(i + 1), &claimed);
      }
    }
    // Walked after the memos, so a block that is both in use and free is reported with its record
    // named as the first owner.
    WalkMemo(memo_free_, "the free chain", &claimed);
    for (size_t b = 1; b < claimed.size(); ++b) {
      if (claimed[b].empty()) {
        Add(memo_name_, "block " + std::to_string(b) + " is neither in a memo nor free");
      }
    }
  }

  void CheckKey(int k) {
    KeyFile& key = *f_.keys[k];
    std::string name = BaseName(key.path());
    std::vector<std::string> messages;
    std::vector<KeyEntry> all;
    key.Check(&messages, &all);
    std::string prefix = key.path() + ": ";
    // KeyFile's messages may start with the full path; it is cut off because the finding names the
    // file itself.
    for (std::string& m : messages) {
      if (m.compare(0, prefix.size(), prefix) == 0) m.erase(0, prefix.size());
      Add(name, m, true);
    }

    // What the data file says each slot's entry should be.
    struct Expected {
      bool entered = false;
      KeyValue value{};
      int entries = 0;
    };
    std::vector<Expected> expected(slots_.size() + 1);
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (!slots_[i].live()) continue;
      const uint8_t* data = slots_[i].data.data();
      expected[i + 1].value = MakeKeyValue(kKeys[k], data);
      // A live record with a blank key value is expected in the key only if the key is declared to
      // enter blanks. For deleted slots entered stays false.
      expected[i + 1].entered = (kKeys[k].attributes & kKeyBlanksEntered) ||
                                !key_detail::IsBlankValue(kKeys[k], expected[i + 1].value);
    }
    for (const KeyEntry& e : all) {
      uint32_t r = e.record;
      std::string record = "record " + std::to_string(r);
      // The order of the tests matters: the first two keep r - 1 inside slots_ before the slot is
      // looked at.
      if (r == 0 || r > slots_.size() || !slots_[r - 1].live()) {
        Add(name, "key " + KeyName(k) + " has an entry for " + record + ", which holds no record",
            true);
        continue;
      }
      Expected& x = expected[r];
      // Compared with 2 exactly, so a record with three or more entries is still reported once.
      if (++x.entries == 2)
        Add(name, record + " has more than one entry in key " + KeyName(k), true);
      if (!x.entered) {
        Add(name, record + " is blank but has an entry in key " + KeyName(k), true);
      } else if (e.value != x.value) {
        Add(name, "the entry of " + record + " in key " + KeyName(k) + " does not hold its value",
            true);
      }
    }
    // Starts at 1 because entry 0 stands for no record.
    for (size_t r = 1; r < expected.size(); ++r) {
      if (expected[r].entered && expected[r].entries == 0) {
        Add(name, "record " + std::to_string(r) + " has no entry in key " + KeyName(k), true);
      }
    }
  }

  AddresFileImpl& f_;
  std::string data_name_;
  std::string memo_name_;
  DataHeader header_;
  uint32_t memo_free_ = 0;
  std::vector<SlotInfo> slots_;
  std::vector<Finding> findings_;
};

}  // namespace

std::vector<Finding> AddresFile::Check() {
  // Clears the error left by an earlier call, before the test for an open set.
  impl_->error = 0;
  // Must come before the Checker is made, since its constructor already takes the path from data.
  if (!impl_->data) return {{BaseName(data_path()), "the file set is not open", false}};
  return Checker(*impl_).Run();
}

}  // namespace rollbook::store
