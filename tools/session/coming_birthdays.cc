#include "tools/session/coming_birthdays.h"

#include <algorithm>
#include <utility>

#include "store/key_file.h"
#include "store/slot_scan.h"
#include "tools/session/file_set.h"

namespace rollbook::tools {
namespace {

using Entry = BirthdayList::Entry;

// One sorted run being read back: the entries of its last read, and where the next read starts.
struct Source {
  std::vector<Entry> buffer;
  const Entry* at = nullptr;
  const Entry* end = nullptr;
  uint64_t offset = 0;  // the next read, in the scratch file
  uint64_t left = 0;    // its entries not yet read
};

}  // namespace

ComingBirthdayList::ComingBirthdayList(platform::FileSystem& files, std::string near,
                                       platform::Date today, int days, size_t room)
    : files_(files),
      near_(std::move(near)),
      room_entries_(std::max<size_t>(1, room / sizeof(Entry))),
      list_(today, days) {}

void ComingBirthdayList::Restart(bool by_ordinal) {
  list_.Clear();
  runs_.clear();
  written_ = 0;
  by_ordinal_ = by_ordinal;
  scratch_status_ = {};
}

void ComingBirthdayList::Offer(uint32_t record, const uint8_t* data, uint32_t ordinal) {
  // Grown by doubling up to the room and no further.
  if (list_.size() == list_.capacity() && list_.capacity() < room_entries_) {
    list_.Reserve(std::min(std::max<size_t>(2 * list_.capacity(), 256), room_entries_));
  }
  list_.Offer(record, data, ordinal);
  if (list_.size() >= room_entries_) Spill();
}

void ComingBirthdayList::Spill() {
  if (scratch_status_.ok() && scratch_ == nullptr) {
    scratch_status_ = files_.CreateScratch(near_, &scratch_);
    if (!scratch_status_.ok()) scratch_.reset();
  }
  if (scratch_status_.ok()) {
    list_.Sort(by_ordinal_);
    const std::vector<Entry>& entries = list_.entries();
    const uint64_t bytes = entries.size() * sizeof(Entry);
    scratch_status_ = scratch_->WriteAt(written_, entries.data(), bytes);
    runs_.push_back({written_, entries.size()});
    written_ += bytes;
  }
  // After a failure the rest is only counted out: Collect reports it.
  list_.Clear();
}

Status ComingBirthdayList::Collect(store::AddresFile& file, BirthdayWay way) {
  if (way == BirthdayWay::kScan) {
    Restart(/*by_ordinal=*/false);
    // How many records the scan saw and how many of them have a key that is not blank: the
    // order the list works out is the listing's when the key holds those and no others.
    const store::KeyDecl& key = store::DeclOf(store::Key::BY_LNAME);
    uint64_t seen = 0, keyed = 0;
    store::SlotScan(file).Run(
        [&](std::span<const uint32_t> records, std::span<const uint8_t* const> data,
            std::vector<bool>* /*wanted*/) {
          for (size_t i = 0; i < records.size(); ++i) {
            ++seen;
            if ((key.attributes & store::kKeyBlanksEntered) != 0 ||
                !store::IsBlankKey(key, data[i])) {
              ++keyed;
            }
            Offer(records[i], data[i], 0);
          }
        },
        [](std::span<const uint32_t>, std::span<const store::Memo>) {});
    if (seen != file.live_count() || keyed != file.key_entries(store::Key::BY_LNAME)) {
      way = BirthdayWay::kWalk;
    }
  }
  if (way == BirthdayWay::kWalk) {
    Restart(/*by_ordinal=*/true);
    uint32_t ordinal = 0;
    uint8_t data[store::kRecordData];
    ForEachRecord(file, [&](const BookRecord& r) {
      store::EncodeRecord(r.record, data);
      Offer(static_cast<uint32_t>(r.number), data, ordinal++);
    });
  }
  if (!scratch_status_.ok()) {
    return Failure{"cannot write a scratch file for the birthdays", scratch_status_};
  }
  list_.Sort(by_ordinal_);
  return {};
}

Status ComingBirthdayList::ForEach(const std::function<void(const ComingBirthday&)>& use) {
  BookRecord record;
  const std::vector<Entry>& last = list_.entries();
  if (runs_.empty()) {
    for (const Entry& e : last) use(list_.Decode(e, &record));
    return {};
  }
  // The runs, then the batch in memory, merged: a heap of the sources by their next entry (the
  // earlier source first between equals, though two records are never equal).
  std::vector<Source> sources(runs_.size() + 1);
  for (size_t i = 0; i < runs_.size(); ++i) {
    sources[i].buffer.resize(std::min<uint64_t>(runs_[i].entries, kRunRead));
    sources[i].offset = runs_[i].offset;
    sources[i].left = runs_[i].entries;
  }
  sources.back().at = last.data();
  sources.back().end = last.data() + last.size();
  auto refill = [this](Source& s) -> Status {
    const size_t n = std::min<uint64_t>(s.left, s.buffer.size());
    const size_t bytes = n * sizeof(Entry);
    size_t got = 0;
    platform::IoStatus status = scratch_->ReadAt(s.offset, s.buffer.data(), bytes, &got);
    if (!status.ok() || got != bytes) {
      return Failure{"cannot read the scratch file of the birthdays", status};
    }
    s.offset += bytes;
    s.left -= n;
    s.at = s.buffer.data();
    s.end = s.at + n;
    return {};
  };
  auto later = [&](size_t a, size_t b) {  // a heap's "less": the source to come out last
    if (BirthdayList::Before(*sources[b].at, *sources[a].at, by_ordinal_)) return true;
    if (BirthdayList::Before(*sources[a].at, *sources[b].at, by_ordinal_)) return false;
    return a > b;
  };
  std::vector<size_t> heap;
  for (size_t i = 0; i < sources.size(); ++i) {
    if (sources[i].at == sources[i].end && sources[i].left > 0) {
      if (Status read = refill(sources[i]); !read.ok()) return read;
    }
    if (sources[i].at != sources[i].end) heap.push_back(i);
  }
  std::make_heap(heap.begin(), heap.end(), later);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    Source& s = sources[heap.back()];
    use(list_.Decode(*s.at, &record));
    if (++s.at == s.end && s.left > 0) {
      if (Status read = refill(s); !read.ok()) return read;
    }
    if (s.at != s.end) {
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      heap.pop_back();
    }
  }
  return {};
}

}  // namespace rollbook::tools
