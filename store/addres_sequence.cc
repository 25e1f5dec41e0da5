// SET, NEXT, PREVIOUS and SKIP: reading in key order.
#include "store/addres_file.h"
#include "store/addres_file_impl.h"
#include "store/errors.h"

namespace rollbook::store {

using Place = AddresFileImpl::Place;

// A change to the key makes saved positions stale, so when the generation differs the place is
// found again by the entry's value and record number. With entries A, B and C and the place on B,
// removing B leaves it before C: NEXT then reads C and PREVIOUS reads A.
void AddresFileImpl::Refresh() {
  Sequence& s = *seq;
  KeyFile& key = KeyOf(s.key);
  if (s.generation == key.generation()) return;
  s.generation = key.generation();
  switch (s.place) {
    case Place::kStart:
      return;
    case Place::kEnd:
      s.pos = key.End();
      return;
    case Place::kOn:
    case Place::kAt:
    case Place::kBefore: {
      FindResult found = key.Find(s.entry.value, &s.entry.record, &s.pos);
      if (found == FindResult::kExact) return;
      if (found == FindResult::kPastEnd) {
        s.place = Place::kEnd;
        return;
      }
      // The entry is gone: stand before the one that followed it.
      s.place = Place::kBefore;
      // Taking over the follower's value and record gives the next Refresh an entry to search for.
      s.entry = key.EntryAt(s.pos);
      return;
    }
  }
}

// Derives both flags from the place, for ADD and PUT once they have changed the key being read. On
// the sole entry of a key both flags come out set, since it is first and last at once.
void AddresFileImpl::RecomputeFlags() {
  Refresh();
  const Sequence& s = *seq;
  KeyFile& key = KeyOf(s.key);
  switch (s.place) {
    case Place::kStart:
      eof = bof = key.entries() == 0;
      return;
    case Place::kOn:
      eof = s.entry.record == key.last_record();
      bof = s.entry.record == key.first_record();
      return;
    case Place::kAt:
      eof = bof = false;
      return;
    case Place::kBefore:
      eof = false;
      bof = s.entry.record == key.first_record();
      return;
    case Place::kEnd:
      eof = true;
      bof = key.entries() == 0;
      return;
  }
}

// An entry must name a live slot. Number 0, a number past the last slot or a deleted slot means
// that key and data file disagree, and the lines after each check rely on Fatal not returning.
void AddresFileImpl::LoadEntry(KeyFile& key, const KeyEntry& entry) {
  uint32_t n = entry.record;
  if (n == 0 || n > data->header().slots) fatal.Fatal(kKeyFileMustBeRebuilt, key.path());
  SlotView slot = data->View(n);
  if (slot.deleted()) fatal.Fatal(kKeyFileMustBeRebuilt, key.path());
  Load(n, slot);
}

// Finds the entry a NEXT would read but leaves it to the caller to move the place onto it. From
// kAt and kBefore that is the entry at pos itself, from kOn the one after. Running out moves the
// place to kEnd, so a repeated NEXT fails again.
bool AddresFileImpl::StepNext(KeyPosition* pos) {
  Sequence& s = *seq;
  KeyFile& key = KeyOf(s.key);
  switch (s.place) {
    case Place::kStart:
      *pos = key.Begin();
      return key.StepForward(pos);
    case Place::kOn:
      *pos = s.pos;
      if (key.StepForward(pos)) return true;
      s.place = Place::kEnd;
      s.pos = key.End();
      return false;
    case Place::kAt:
    case Place::kBefore:
      *pos = s.pos;
      return true;
    case Place::kEnd:
      return false;
  }
  return false;
}

// From kStart as well as kEnd the step goes back from the key's end, so PREVIOUS straight after
// SET(key) reads the last entry. kAt yields its own entry in this direction too, while kBefore
// yields the one in front.
bool AddresFileImpl::StepPrevious(KeyPosition* pos) {
  Sequence& s = *seq;
  KeyFile& key = KeyOf(s.key);
  switch (s.place) {
    case Place::kStart:
    case Place::kEnd:
      *pos = key.End();
      return key.StepBackward(pos);
    case Place::kOn:
    case Place::kBefore:
      *pos = s.pos;
      if (key.StepBackward(pos)) return true;
      // Before the first entry: the next NEXT reads it again.
      s.place = Place::kBefore;
      return false;
    case Place::kAt:
      *pos = s.pos;
      return true;
  }
  return false;
}

void AddresFile::Set(Key key) {
  AddresFileImpl& f = *impl_;
  f.error = 0;
  f.ImplicitOpen("ERROR IN SET");
  f.EndWalk();
  KeyFile& k = f.KeyOf(key);
  f.seq = AddresFileImpl::Sequence{key, Place::kStart, {}, k.Begin(), k.generation()};
  f.eof = f.bof = k.entries() == 0;
}

namespace {

// Builds the search value from the record buffer as it stands, so the caller fills the key's
// fields first. An exact match becomes kAt, which either direction reads first; a greater entry
// becomes kBefore, which only NEXT reads.
void SetAt(AddresFileImpl& f, Key key, Key value_key, const uint32_t* record) {
  f.error = 0;
  f.ImplicitOpen("ERROR IN SET");
  f.EndWalk();
  KeyFile& k = f.KeyOf(key);
  uint8_t data[kRecordData];
  EncodeRecord(f.owner.ADD, data);
  KeyValue value = MakeKeyValue(DeclOf(value_key), data);
  AddresFileImpl::Sequence s{key, Place::kEnd, {}, {}, k.generation()};
  FindResult found = k.Find(value, record, &s.pos);
  switch (found) {
    case FindResult::kExact:
      s.place = Place::kAt;
      s.entry = k.EntryAt(s.pos);
      f.eof = f.bof = false;
      break;
    case FindResult::kGreater:
      s.place = Place::kBefore;
      s.entry = k.EntryAt(s.pos);
      f.eof = false;
      f.bof = s.entry.record == k.first_record();
      break;
    case FindResult::kPastEnd:
      s.place = Place::kEnd;
      f.eof = true;
      f.bof = k.entries() == 0;
      break;
  }
  f.seq = s;
}

}  // namespace

void AddresFile::Set(Key key, Key value_key) { SetAt(*impl_, key, value_key, nullptr); }

void AddresFile::Set(Key key, Key value_key, int32_t record) {
  uint32_t n = record > 0 ? static_cast<uint32_t>(record) : 0;
  SetAt(*impl_, key, value_key, &n);
}

namespace {

// NEXT (direction 1) and PREVIOUS (-1), mirror images of one step: the end flag of the direction
// is set when there is nothing to read, or when the record read is the key's last (first).
void ReadStep(AddresFileImpl& f, int direction) {
  const bool forward = direction > 0;
  bool& at_end = forward ? f.eof : f.bof;
  f.error = 0;
  if (!f.data || f.data->header().slots == 0) {
    at_end = true;
    f.error = kRecordNotAvailable;
    return;
  }
  f.Forget();
  // With both flags cleared here, the rest of the step can set only the one for its own direction.
  f.eof = f.bof = false;
  if (!f.seq || f.KeyOf(f.seq->key).entries() == 0) {
    at_end = true;
    f.error = kRecordNotAvailable;
    return;
  }
  f.Refresh();
  KeyFile& key = f.KeyOf(f.seq->key);
  KeyPosition pos;
  if (!(forward ? f.StepNext(&pos) : f.StepPrevious(&pos))) {
    at_end = true;
    f.error = kRecordNotAvailable;
    return;
  }
  KeyEntry entry = key.EntryAt(pos);
  f.LoadEntry(key, entry);
  f.seq->place = Place::kOn;
  f.seq->pos = pos;
  f.seq->entry = entry;
  // Reading the sole entry of a key with NEXT sets eof and leaves bof clear, unlike
  // RecomputeFlags, which would set both.
  at_end = entry.record == (forward ? key.last_record() : key.first_record());
  f.CountStep(pos, direction);
}

}  // namespace

void AddresFile::Next() { ReadStep(*impl_, 1); }

void AddresFile::Previous() { ReadStep(*impl_, -1); }

// Moves the place without loading records. After SET(key) over A, B, C and D, a count of 2 ends on
// B, and NEXT then reads C.
void AddresFile::Skip(int32_t count) {
  AddresFileImpl& f = *impl_;
  f.error = 0;
  if (!f.data || count == 0 || !f.seq) return;
  f.Refresh();
  KeyFile& key = f.KeyOf(f.seq->key);
  AddresFileImpl::Sequence& s = *f.seq;
  // Widened before the sign is turned, because -2147483648 has no positive counterpart in 32 bits.
  int64_t steps = count > 0 ? int64_t{count} : -int64_t{count};
  for (int64_t i = 0; i < steps; ++i) {
    f.eof = f.bof = false;
    KeyPosition pos;
    if (count > 0 ? !f.StepNext(&pos) : !f.StepPrevious(&pos)) {
      // Running off either end stops the loop and raises a flag, but sets no error as NEXT and
      // PREVIOUS do.
      if (count > 0) {
        s.place = Place::kEnd;
        s.pos = key.End();
        f.eof = true;
      } else {
        // Back past the first entry: at the start, as after SET(key).
        s.place = Place::kStart;
        s.pos = key.Begin();
        f.bof = true;
      }
      return;
    }
    s.place = Place::kOn;
    s.pos = pos;
    s.entry = key.EntryAt(pos);
    if (count > 0) {
      f.eof = s.entry.record == key.last_record();
    } else {
      f.bof = s.entry.record == key.first_record();
    }
  }
}

}  // namespace rollbook::store
