// GET, ADD, PUT, DELETE, CLEARBUF and CACHE: the operations on single records.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "store/addres_file.h"
#include "store/addres_file_impl.h"
#include "store/errors.h"
#include "store/key_node.h"

namespace rollbook::store {

void AddresFileImpl::MakeValues(const uint8_t slot_data[kRecordData],
                                std::array<KeyValue, kKeyCount>* values,
                                std::array<bool, kKeyCount>* entered) const {
  for (int k = 0; k < kKeyCount; ++k) {
    (*values)[k] = MakeKeyValue(kKeys[k], slot_data);
    (*entered)[k] = (kKeys[k].attributes & kKeyBlanksEntered) ||
                    !key_detail::IsBlankValue(kKeys[k], (*values)[k]);
  }
}

void AddresFileImpl::Load(uint32_t n, const SlotView& slot) {
  DecodeRecord(slot.data, &owner.ADD);
  std::memcpy(current.data.data(), slot.data, kRecordData);
  memo->Read(slot.link, &owner.COMMENTS);
  current.record = n;
  current.status = slot.status;
  current.memo_block = slot.link;
  current.memo = owner.COMMENTS;
  current.values_made = false;
}

void AddresFileImpl::Replay() {
  if (data) return;
  checkpoint_due = false;
  ReplayChangeLog(files, ResolvedPath(), fatal, &replay);
}

ChangeLog::Members AddresFileImpl::LogMembers() {
  ChangeLog::Members m{&data->cache(), &memo->cache(), nullptr, nullptr};
  for (int k = 0; k < kKeyCount; ++k) {
    if (keys[k]) m[2 + k] = &keys[k]->cache();
  }
  return m;
}

void AddresFileImpl::EnsureLog() {
  if (log) return;
  log = ChangeLog::Open(files, data->path(), fatal);
  const bool replayed = replay.found && replay.resume_at != 0;
  replay.found = false;
  if (replay.rebuild_keys) {
    // A reset now would drop the record that the keys are still to be rebuilt.
    log->Resume(replay.salt, replay.resume_at);
    replay.rebuild_keys = false;
    return;
  }
  uint8_t header[kHeaderSize];
  EncodeDataHeader(data->header(), header);
  if (replayed) {
    log->Continue(replay.salt, replay.resume_at, replay.identity, LogMembers(), header);
  } else {
    log->Attach(LogMembers(), header);
  }
  // A repair at the open wrote outside the log: a replay after a cut must not undo it.
  if (checkpoint_due) log->Checkpoint(LogMembers(), header);
  checkpoint_due = false;
}

void AddresFileImpl::BeginChange() {
  spill.reset();  // no walk can use it after the change
  EnsureLog();
  if (batch && batch_changes > 0) {
    if (ChangeLog::StagedSize(LogMembers()) + kMaxRecordChangeBytes <= batch_limit) return;
    CommitBatch();
  }
  log->Begin(LogMembers());
}

void AddresFileImpl::Commit() {
  if (batch) {
    ++batch_changes;
    return;
  }
  uint8_t header[kHeaderSize];
  EncodeDataHeader(data->header(), header);
  log->Commit(LogMembers(), header);
}

void AddresFileImpl::CommitBatch() {
  if (batch_changes == 0) return;
  batch_changes = 0;
  uint8_t header[kHeaderSize];
  EncodeDataHeader(data->header(), header);
  log->Commit(LogMembers(), header);
}

void AddresFile::BeginBatch() {
  AddresFileImpl& f = *impl_;
  f.error = 0;
  f.ImplicitOpen("ERROR IN ADD");
  if (f.read_only) f.fatal.Fatal(kAccessDenied, f.data->path());
  f.batch = true;
  if (!f.batched) {
    // Many changes in a row: the keys' nodes on the way are kept (as CACHE keeps them) rather
    // than read again for every change, from now until the close.
    f.batched = true;
    f.SizeCaches();
  }
}

void AddresFile::EndBatch() {
  AddresFileImpl& f = *impl_;
  f.error = 0;
  if (!f.batch) return;
  f.CommitBatch();
  f.batch = false;
}

size_t AddresFile::batch_changes() const { return impl_->batch_changes; }

void AddresFile::set_batch_limit(size_t bytes) {
  impl_->batch_limit = std::clamp<size_t>(bytes, kMaxRecordChangeBytes, kMaxChangeBytes);
}

void AddresFileImpl::Checkpoint() {
  if (!log || !data || read_only) return;
  uint8_t header[kHeaderSize];
  EncodeDataHeader(data->header(), header);
  log->Checkpoint(LogMembers(), header);
}

void AddresFileImpl::CloseCheckpoint() {
  if (!data || read_only) return;
  // A session that made no change may still have replayed a log at its open, or repaired the
  // files under the log's records (which a later replay would write over the repair): the four
  // files are made to hold it all, and the log is emptied, as after any session with changes.
  if (!log && (checkpoint_due || replay.found)) EnsureLog();
  if (!log || log->end() <= kLogHeaderSize) return;
  Checkpoint();
}

void AddresFileImpl::SizeCaches() {
  if (!data) return;
  double fraction = 0;
  for (int k = 0; k < kKeyCount; ++k) {
    fraction = std::max(fraction, cache_fraction[k]);
    if (keys[k]) keys[k]->SetCache(cache_fraction[k] > 0 || batched);
  }
  size_t bytes = static_cast<size_t>(std::min(fraction, 1.0) * kCacheCeiling);
  size_t data_bytes = bytes / (kSlotSize + kMemoBlockSize) * kSlotSize;
  // No more than twice what a file holds now (room to grow; asked again at the next CACHE): a
  // small file set does not take megabytes it cannot fill.
  auto fit = [](CachedFile& cache, size_t want) {
    uint64_t size = 0;
    if (!cache.base().Size(&size).ok()) return want;
    return static_cast<size_t>(std::min<uint64_t>(want, std::max<uint64_t>(2 * size, kMinCache)));
  };
  data->cache().Resize(fit(data->cache(), data_bytes));
  memo->cache().Resize(fit(memo->cache(), bytes - data_bytes));
}

void AddresFileImpl::CountStep(const KeyPosition& pos, int direction) {
  if (direction != walk_direction) {
    EndWalk();
    walk_direction = direction;
  }
  ++walk_steps;
  if (!read_ahead || !seq) return;
  if (!walking) {
    uint64_t entries = KeyOf(seq->key).entries();
    if (walk_steps < std::min(kLongWalk, std::max<uint64_t>(64, entries / 8))) return;
    walking = true;
    size_t slots = std::min<size_t>(window_entries, data->header().slots);
    data->cache().ReserveWindow(slots, &files);
    memo->cache().ReserveWindow(slots, &files);
    // The leaves of the window's entries (full ones hold ten) and the runs they are read in: 4 MiB
    // for the default window, no more than its large pages take.
    KeyOf(seq->key).cache().ReserveWindow(
        std::max<size_t>(window_entries / 8, 2 * KeyFile::kLeavesAhead), &files);
    window_left = 0;
    windows_filled = 0;
  }
  if (window_left > 1) {
    --window_left;
    return;
  }
  FillWindow(pos, direction);
}

void AddresFileImpl::EndWalk() {
  walk_steps = 0;
  walk_direction = 0;
  if (!walking) return;
  walking = false;
  if (spill) spill->StopAhead();  // kept for the same walk again, without its windows
  if (data) data->cache().ReserveWindow(0);
  if (memo) memo->cache().ReserveWindow(0);
  for (auto& key : keys) {
    if (key) key->cache().ReserveWindow(0);
  }
}

void AddresFile::Get(int32_t record) {
  AddresFileImpl& f = *impl_;
  f.error = 0;
  f.ImplicitOpen("ERROR FROM GET");
  f.Forget();
  if (f.data->live_count() == 0 || record <= 0 ||
      static_cast<uint32_t>(record) > f.data->header().slots) {
    f.error = kRecordNotFound;
    return;
  }
  uint32_t n = static_cast<uint32_t>(record);
  SlotView slot = f.data->View(n);
  if (slot.deleted()) {
    f.error = kRecordNotFound;
    return;
  }
  f.Load(n, slot);
}

void AddresFile::Add() {
  AddresFileImpl& f = *impl_;
  f.error = 0;
  f.ImplicitOpen("ERROR IN ADD");
  if (f.read_only) {
    f.error = kAccessDenied;
    return;
  }
  uint8_t data[kRecordData];
  EncodeRecord(ADD, data);
  AddresFileImpl::Current added;
  f.MakeValues(data, &added.values, &added.entered);
  for (int k = 0; k < kKeyCount; ++k) {
    if (!(kKeys[k].attributes & kKeyDuplicates) && added.entered[k] &&
        f.keys[k]->Contains(added.values[k])) {
      f.error = kCreatesDuplicateKey;
      return;
    }
  }
  f.writing = true;
  f.BeginChange();
  added.memo_block = f.memo->Write(COMMENTS);
  added.record = f.data->Add(data, added.memo_block);
  added.status = kStatusAdded;
  added.memo = COMMENTS;
  for (int k = 0; k < kKeyCount; ++k) {
    if (added.entered[k]) f.keys[k]->Insert(added.values[k], added.record);
  }
  f.current = added;
  if (f.seq && added.entered[static_cast<int>(f.seq->key) - 1]) f.RecomputeFlags();
  f.Commit();
  f.writing = false;
}

namespace {

// What PUT and DELETE ask first: a current record (33 without one) on a file set open for writing
// (5 on a read-only one). Clears the last error, and on success makes the current record's key
// values ready.
bool MayChangeCurrent(AddresFileImpl& f) {
  f.error = 0;
  if (!f.data || f.current.record == 0) {
    f.error = kRecordNotAvailable;
    return false;
  }
  if (f.read_only) {
    f.error = kAccessDenied;
    return false;
  }
  f.ValuesOfCurrent();
  return true;
}

}  // namespace

void AddresFile::Put() {
  AddresFileImpl& f = *impl_;
  if (!MayChangeCurrent(f)) return;
  AddresFileImpl::Current& cur = f.current;
  uint8_t data[kRecordData];
  EncodeRecord(ADD, data);
  std::array<KeyValue, kKeyCount> values;
  std::array<bool, kKeyCount> entered;
  f.MakeValues(data, &values, &entered);
  std::array<bool, kKeyCount> changed{};
  bool any_changed = false;
  for (int k = 0; k < kKeyCount; ++k) {
    changed[k] = values[k] != cur.values[k] || entered[k] != cur.entered[k];
    any_changed |= changed[k];
    if (changed[k] && !(kKeys[k].attributes & kKeyDuplicates) && entered[k] &&
        f.keys[k]->Contains(values[k])) {
      f.error = kCreatesDuplicateKey;
      return;
    }
  }
  f.writing = true;
  f.BeginChange();
  // A changed memo is written where the file keeps it: over the record's own blocks, into new
  // blocks when it had none, and a memo become blank frees its chain after the record stops
  // pointing to it. The change reaches the files whole or not at all (change_log.h), so the order
  // is the file format's, not a guard against cuts.
  uint32_t memo_block = cur.memo_block;
  bool free_old_chain = false;
  if (COMMENTS != cur.memo) {
    if (cur.memo_block == 0) {
      memo_block = f.memo->Write(COMMENTS);
    } else if (StoredLength(COMMENTS) == 0) {
      memo_block = 0;
      free_old_chain = true;
    } else {
      memo_block = f.memo->Rewrite(cur.memo_block, COMMENTS);
    }
  }
  f.data->Rewrite(cur.record, cur.status, memo_block, data, any_changed);
  if (free_old_chain) f.memo->Free(cur.memo_block);
  for (int k = 0; k < kKeyCount; ++k) {
    if (!changed[k]) continue;
    KeyFile& key = *f.keys[k];
    if (cur.entered[k]) key.Remove(cur.values[k], cur.record);
    if (entered[k]) key.Insert(values[k], cur.record);
    if (f.seq && static_cast<int>(f.seq->key) - 1 == k) {
      // A place that stood on this record's entry follows the record to its new value.
      AddresFileImpl::Sequence& s = *f.seq;
      if (s.place != AddresFileImpl::Place::kStart && s.place != AddresFileImpl::Place::kEnd &&
          s.entry.record == cur.record && s.entry.value == cur.values[k] && entered[k]) {
        s.entry.value = values[k];
      }
      f.RecomputeFlags();
    }
  }
  cur.status = static_cast<uint8_t>((cur.status | kStatusUpdated) & ~kStatusHeld);
  cur.memo_block = memo_block;
  cur.memo = COMMENTS;
  cur.values = values;
  cur.entered = entered;
  f.Commit();
  f.writing = false;
}

void AddresFile::Delete() {
  AddresFileImpl& f = *impl_;
  if (!MayChangeCurrent(f)) return;
  AddresFileImpl::Current cur = f.current;
  f.writing = true;
  f.BeginChange();
  f.data->Delete(cur.record, cur.status);
  if (cur.memo_block != 0) f.memo->Free(cur.memo_block);
  for (int k = 0; k < kKeyCount; ++k) {
    if (cur.entered[k]) f.keys[k]->Remove(cur.values[k], cur.record);
  }
  f.Forget();
  f.Commit();
  f.writing = false;
}

int32_t AddresFile::Pointer() const {
  return impl_->data ? static_cast<int32_t>(impl_->current.record) : 0;
}

bool AddresFile::Eof() const {
  if (!impl_->data || impl_->data->live_count() == 0) return true;
  return impl_->eof;
}

bool AddresFile::Bof() const {
  if (!impl_->data || impl_->data->live_count() == 0) return true;
  return impl_->bof;
}

void AddresFile::ClearBuf(int direction) {
  impl_->error = 0;
  if (direction == 0) {
    ADD.Blank();
    COMMENTS.fill(' ');
    return;
  }
  char fill = direction > 0 ? '\xFF' : '\0';
  ADD.LNAME.fill(fill);
  ADD.FNAME.fill(fill);
  ADD.ADDRESS.fill(fill);
  ADD.PHONE.fill(fill);
  ADD.CITY_PROV.fill(fill);
  ADD.POSTALCODE.fill(fill);
  ADD.BIRTHDATE = direction > 0 ? INT32_MAX : -INT32_MAX;
  ADD.MISCELLANEOU.fill(fill);
  COMMENTS.fill(fill);
}

void AddresFile::Cache(Key key, double fraction) {
  impl_->error = 0;
  impl_->cache_fraction[static_cast<int>(key) - 1] = fraction > 0 ? fraction : 0;
  impl_->SizeCaches();
}

void AddresFile::set_read_ahead(bool on) {
  impl_->read_ahead = on;
  if (!on) {
    impl_->EndWalk();
    impl_->spill.reset();
  }
}

bool AddresFile::read_ahead() const { return impl_->read_ahead; }

void AddresFile::set_read_ahead_entries(size_t entries) {
  impl_->EndWalk();
  impl_->window_entries = entries > 0 ? entries : AddresFileImpl::kWindowEntries;
}

void AddresFile::DropCache(Key key) {
  impl_->error = 0;
  impl_->cache_fraction[static_cast<int>(key) - 1] = 0;
  impl_->EndWalk();
  impl_->spill.reset();
  impl_->SizeCaches();
}

}  // namespace rollbook::store
