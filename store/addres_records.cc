// GET, ADD, PUT, DELETE, CLEARBUF and CACHE: the operations on single records.
#include <climits>
#include <cstring>

#include "store/addres_file.h"
#include "store/addres_file_impl.h"
#include "store/errors.h"

namespace rollbook::store {

void AddresFileImpl::MakeValues(const uint8_t data[kRecordData],
                                std::array<KeyValue, kKeyCount>* values,
                                std::array<bool, kKeyCount>* entered) const {
  for (int k = 0; k < kKeyCount; ++k) {
    (*values)[k] = MakeKeyValue(kKeys[k], data);
    (*entered)[k] = (kKeys[k].attributes & kKeyBlanksEntered) || !IsBlankKey(kKeys[k], data);
  }
}

void AddresFileImpl::Load(uint32_t n, const Slot& slot) {
  owner.ADD = DecodeRecord(slot.data.data());
  memo->Read(slot.link, &owner.COMMENTS);
  current.record = n;
  current.status = slot.status;
  current.memo_block = slot.link;
  current.memo = owner.COMMENTS;
  MakeValues(slot.data.data(), &current.values, &current.entered);
}

void AddresFileImpl::Flush() {
  data->Sync();
  memo->Sync();
  for (auto& key : keys) key->Sync();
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
  Slot slot = f.data->Read(n);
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
  added.memo_block = f.memo->Write(COMMENTS);
  added.record = f.data->Add(data, added.memo_block);
  added.status = kStatusAdded;
  added.memo = COMMENTS;
  for (int k = 0; k < kKeyCount; ++k) {
    if (added.entered[k]) f.keys[k]->Insert(added.values[k], added.record);
  }
  f.current = added;
  if (f.seq && added.entered[static_cast<int>(f.seq->key) - 1]) f.RecomputeFlags();
  f.Flush();
  f.writing = false;
}

void AddresFile::Put() {
  AddresFileImpl& f = *impl_;
  f.error = 0;
  if (!f.data || f.current.record == 0) {
    f.error = kRecordNotAvailable;
    return;
  }
  if (f.read_only) {
    f.error = kAccessDenied;
    return;
  }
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
  // A changed memo goes to a chain of its own; the record points to it, and only then is the old
  // chain freed. A cut anywhere leaves the record whole, old or new, and at worst a chain on no
  // record (crash safety, recovery.h).
  uint32_t memo_block = cur.memo_block;
  if (COMMENTS != cur.memo) memo_block = f.memo->Write(COMMENTS);
  f.data->Rewrite(cur.record, cur.status, memo_block, data, any_changed);
  if (memo_block != cur.memo_block && cur.memo_block != 0) f.memo->Free(cur.memo_block);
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
  f.Flush();
  f.writing = false;
}

void AddresFile::Delete() {
  AddresFileImpl& f = *impl_;
  f.error = 0;
  if (!f.data || f.current.record == 0) {
    f.error = kRecordNotAvailable;
    return;
  }
  if (f.read_only) {
    f.error = kAccessDenied;
    return;
  }
  AddresFileImpl::Current cur = f.current;
  f.writing = true;
  f.data->Delete(cur.record, cur.status);
  if (cur.memo_block != 0) f.memo->Free(cur.memo_block);
  for (int k = 0; k < kKeyCount; ++k) {
    if (cur.entered[k]) f.keys[k]->Remove(cur.values[k], cur.record);
  }
  f.Forget();
  f.Flush();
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
  if (impl_->data) impl_->KeyOf(key).SetCache(fraction > 0);
}

void AddresFile::DropCache(Key key) {
  impl_->error = 0;
  if (impl_->data) impl_->KeyOf(key).SetCache(false);
}

}  // namespace rollbook::store
