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
//
// Memory: a few bits a slot and a memo block's owner while the memos are checked, then, for one
// key at a time, a 64-bit fingerprint of the key value of each slot of a window of 2^21 slots
// (the key is walked once a window): the data file is read again for each group, never held. An
// entry whose value is wrong but has the fingerprint of the right one (odds of 2^-64) goes untold.
#include <algorithm>
#include <string>
#include <utility>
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

constexpr uint32_t kFreeChainOwner = 0xFFFFFFFF;  // a memo block's owner: the free chain

// A 64-bit fingerprint of a key value (FNV-1a, then a finalizer that spreads every bit).
uint64_t Fingerprint(const KeyValue& v) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (uint8_t b : v) h = (h ^ b) * 0x100000001b3ULL;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 33);
}

class Checker {
 public:
  Checker(AddresFileImpl& f, uint64_t fingerprint_window)
      : f_(f),
        data_name_(BaseName(f.data->path())),
        memo_name_(BaseName(f.memo->path())),
        fingerprint_window_(std::max<uint64_t>(fingerprint_window, 1)) {}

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

  // The slots that can be read, a batch at a time: visit(slot number, its 149 bytes). False,
  // with the first slot of the batch that cannot be read, on a failed read.
  template <typename Visit>
  bool ForEachSlot(uint64_t n, uint64_t batch, Visit&& visit, uint64_t* failed_at) {
    platform::File& file = f_.data->file();
    std::vector<uint8_t> raw(static_cast<size_t>(batch * kSlotSize));
    for (uint64_t first = 0; first < n; first += batch) {
      uint64_t count = std::min(batch, n - first);
      size_t want = static_cast<size_t>(count * kSlotSize), got = 0;
      if (!file.ReadAt(header_.record_offset + first * kSlotSize, raw.data(), want, &got).ok() ||
          got != want) {
        *failed_at = first;
        return false;
      }
      for (uint64_t i = 0; i < count; ++i) {
        visit(static_cast<uint32_t>(first + i + 1), raw.data() + i * kSlotSize);
      }
      if (f_.slot_progress && batch == kFirstBatch) f_.slot_progress(first + count, n);
    }
    return true;
  }

  // The later reads of the slots, which the first read found readable.
  template <typename Visit>
  void ForEachSlotAgain(Visit&& visit) {
    uint64_t failed_at = 0;
    ForEachSlot(slots_, kLaterBatch, visit, &failed_at);
  }

  static bool Live(const uint8_t* slot) { return (slot[0] & kStatusDeleted) == 0; }

  void ReadSlots() {
    const DataHeader& h = header_;
    platform::File& file = f_.data->file();
    uint64_t size = 0;
    if (!file.Size(&size).ok()) {
      Add(data_name_, "the size of the file cannot be read");
      return;
    }
    uint64_t end = uint64_t{h.record_offset} + uint64_t{h.slots} * kSlotSize;
    uint64_t whole = size > h.record_offset ? (size - h.record_offset) / kSlotSize : 0;
    if (size < end) {
      Add(data_name_, "the header counts " + std::to_string(h.slots) +
                          " slots but the file holds " + std::to_string(whole));
    } else if (size > end) {
      Add(data_name_, std::to_string(size - end) + " bytes follow the last slot");
    }
    uint64_t n = whole < h.slots ? whole : h.slots;
    live_.assign(static_cast<size_t>(n) + 1, false);
    uint64_t failed_at = 0;
    bool read = ForEachSlot(
        n, kFirstBatch,
        [this](uint32_t s, const uint8_t* slot) {
          if (Live(slot)) {
            live_[s] = true;
          } else {
            deleted_links_.emplace_back(s, coding::GetU32(slot + 1));
          }
        },
        &failed_at);
    slots_ = n;
    if (!read) {
      Add(data_name_, "slots from " + std::to_string(failed_at + 1) + " on cannot be read");
      slots_ = failed_at;
      live_.resize(static_cast<size_t>(failed_at) + 1);
      while (!deleted_links_.empty() && deleted_links_.back().first > failed_at) {
        deleted_links_.pop_back();
      }
    }
  }

  // The link of deleted slot s (1-based). REQUIRES: s is read and deleted.
  uint32_t DeletedLink(uint32_t s) const {
    auto it = std::lower_bound(deleted_links_.begin(), deleted_links_.end(),
                               std::make_pair(s, uint32_t{0}));
    return it != deleted_links_.end() && it->first == s ? it->second : 0;
  }

  void CheckFreeChain() {
    const DataHeader& h = header_;
    std::vector<bool> on_chain(static_cast<size_t>(slots_) + 1, false);
    uint64_t length = 0;
    for (uint32_t s = h.free_head; s != 0;) {
      if (s > slots_) {
        Add(data_name_, "the free chain leads to slot " + std::to_string(s) + ", outside the file");
        break;
      }
      if (on_chain[s]) {
        Add(data_name_, "the free chain runs in a loop at slot " + std::to_string(s));
        break;
      }
      on_chain[s] = true;
      ++length;
      if (live_[s]) {
        Add(data_name_, "slot " + std::to_string(s) + " is on the free chain but not deleted");
        break;
      }
      s = DeletedLink(s);
    }
    if (length != h.deleted) {
      Add(data_name_, "the header counts " + std::to_string(h.deleted) +
                          " deleted records but the free chain holds " + std::to_string(length));
    }
    for (uint64_t s = 1; s <= slots_; ++s) {
      if (!live_[s] && !on_chain[s]) {
        Add(data_name_, "deleted slot " + std::to_string(s) + " is not on the free chain");
      }
    }
  }

  void CheckLiveBounds() {
    const DataHeader& h = header_;
    uint32_t lowest = 0, highest = 0;
    for (uint64_t s = 1; s <= slots_; ++s) {
      if (!live_[s]) continue;
      if (lowest == 0) lowest = static_cast<uint32_t>(s);
      highest = static_cast<uint32_t>(s);
    }
    if (slots_ != h.slots) return;  // already reported; the bounds cannot be judged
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

  static std::string OwnerText(uint32_t owner) {
    return owner == kFreeChainOwner ? "the free chain"
                                    : "the memo of record " + std::to_string(owner);
  }

  // Walks a chain, claiming its blocks for `owner` (a record number, or kFreeChainOwner).
  void WalkMemo(uint32_t first, uint32_t owner, std::vector<uint32_t>* claimed) {
    uint32_t blocks = static_cast<uint32_t>(claimed->size() - 1);
    for (uint32_t b = first; b != 0;) {
      if (b > blocks) {
        Add(memo_name_,
            OwnerText(owner) + " leads to block " + std::to_string(b) + ", outside the file");
        return;
      }
      if ((*claimed)[b] != 0) {
        Add(memo_name_, "block " + std::to_string(b) + " belongs to " + OwnerText((*claimed)[b]) +
                            " and to " + OwnerText(owner));
        return;
      }
      (*claimed)[b] = owner;
      uint32_t link = 0;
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
    std::vector<uint32_t> claimed(static_cast<size_t>(blocks) + 1, 0);
    ForEachSlotAgain([&](uint32_t s, const uint8_t* slot) {
      uint32_t link = coding::GetU32(slot + 1);
      if (Live(slot) && link != 0) WalkMemo(link, s, &claimed);
    });
    WalkMemo(memo_free_, kFreeChainOwner, &claimed);
    for (size_t b = 1; b < claimed.size(); ++b) {
      if (claimed[b] == 0) {
        Add(memo_name_, "block " + std::to_string(b) + " is neither in a memo nor free");
      }
    }
  }

  void CheckKey(int k) {
    KeyFile& key = *f_.keys[k];
    std::string name = BaseName(key.path());

    // What the data file says each slot's entry should be: entered or not, and the fingerprint
    // of its value, for the slots of one window at a time (the key is walked once a window);
    // then the entries seen for each slot, none, one or more.
    const size_t n = static_cast<size_t>(slots_) + 1;
    std::vector<bool> entered(n, false), one(n, false), more(n, false);
    const uint64_t window = std::min<uint64_t>(std::max<uint64_t>(slots_, 1), fingerprint_window_);
    std::vector<uint64_t> value(static_cast<size_t>(window), 0);
    // The findings of the entries, by the entry's place in the walk and, within an entry, in the
    // order they are said.
    struct Said {
      uint64_t entry;
      int order;
      std::string message;
    };
    std::vector<Said> said;
    std::vector<std::string> messages;
    for (uint64_t lo = 1; lo == 1 || lo <= slots_; lo += window) {
      const bool first = lo == 1;
      const uint64_t hi = lo + window;  // past the window
      std::fill(value.begin(), value.end(), 0);
      ForEachSlotAgain([&](uint32_t s, const uint8_t* slot) {
        if (!Live(slot) || (!first && (s < lo || s >= hi))) return;
        const KeyValue v = MakeKeyValue(kKeys[k], slot + kSlotPrefix);
        if (s >= lo && s < hi) value[s - lo] = Fingerprint(v);
        if (first) {
          entered[s] =
              (kKeys[k].attributes & kKeyBlanksEntered) || !key_detail::IsBlankValue(kKeys[k], v);
        }
      });
      uint64_t place = 0;
      std::vector<std::string> again;  // the key file's own findings, said by the first walk
      key.Check(first ? &messages : &again, [&](const KeyEntry& e) {
        const uint64_t at = place++;
        uint32_t r = e.record;
        std::string record = "record " + std::to_string(r);
        if (r == 0 || r > slots_ || !live_[r]) {
          if (first) {
            said.push_back(
                {at, 0,
                 "key " + KeyName(k) + " has an entry for " + record + ", which holds no record"});
          }
          return;
        }
        if (first) {
          if (!one[r]) {
            one[r] = true;
          } else if (!more[r]) {
            more[r] = true;
            said.push_back({at, 0, record + " has more than one entry in key " + KeyName(k)});
          }
          if (!entered[r]) {
            said.push_back({at, 1, record + " is blank but has an entry in key " + KeyName(k)});
          }
        }
        if (entered[r] && r >= lo && r < hi && Fingerprint(e.value) != value[r - lo]) {
          said.push_back(
              {at, 1,
               "the entry of " + record + " in key " + KeyName(k) + " does not hold its value"});
        }
      });
    }
    std::string prefix = key.path() + ": ";
    for (std::string& m : messages) {
      if (m.compare(0, prefix.size(), prefix) == 0) m.erase(0, prefix.size());
      Add(name, m, true);
    }
    std::stable_sort(said.begin(), said.end(), [](const Said& a, const Said& b) {
      return a.entry != b.entry ? a.entry < b.entry : a.order < b.order;
    });
    for (Said& s : said) Add(name, s.message, true);
    for (size_t r = 1; r < n; ++r) {
      if (entered[r] && !one[r]) {
        Add(name, "record " + std::to_string(r) + " has no entry in key " + KeyName(k), true);
      }
    }
  }

  // The first read of the slots goes in batches of this many (a failed read is reported by the
  // first slot of its batch); the later ones in larger batches.
  static constexpr uint64_t kFirstBatch = 256;
  static constexpr uint64_t kLaterBatch = 4096;

  AddresFileImpl& f_;
  std::string data_name_;
  std::string memo_name_;
  // The slots whose key fingerprints are held at once (2^21 of them, 16 MiB, unless a test says
  // otherwise): a larger set walks each key once for each such window.
  uint64_t fingerprint_window_;
  DataHeader header_;
  uint32_t memo_free_ = 0;
  uint64_t slots_ = 0;                                        // slots read
  std::vector<bool> live_;                                    // by slot number
  std::vector<std::pair<uint32_t, uint32_t>> deleted_links_;  // (slot, link), by slot
  std::vector<Finding> findings_;
};

}  // namespace

std::vector<Finding> AddresFile::Check(uint64_t fingerprint_window) {
  impl_->error = 0;
  if (!impl_->data) return {{BaseName(data_path()), "the file set is not open", false}};
  return Checker(*impl_, fingerprint_window).Run();
}

}  // namespace rollbook::store
