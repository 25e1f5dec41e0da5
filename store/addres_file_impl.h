// What stands behind AddresFile: the open files, the current record, the sequence and the last
// error. Internal to addres_file.cc (opening), addres_records.cc (records), addres_sequence.cc
// (key-order reading) and checker.cc.
//
// The sequence is held as a place in one key plus the entry (value, record) that place stands on.
// When the key file has changed since the place was taken (generation()), the place is found again
// by that entry; an entry that is gone leaves the place before the entry that followed it, so a
// NEXT reads the record after a deleted one and a PREVIOUS the record before it.
#ifndef ROLLBOOK_STORE_ADDRES_FILE_IMPL_H_
#define ROLLBOOK_STORE_ADDRES_FILE_IMPL_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "store/addres_file.h"
#include "store/data_file.h"
#include "store/fatal.h"
#include "store/key_file.h"
#include "store/memo_file.h"
#include "store/recovery.h"

namespace rollbook::store {

class AddresFileImpl {
 public:
  AddresFileImpl(AddresFile& owner, platform::FileSystem& files, platform::Clock& clock,
                 FatalHandler& fatal, std::string name);

  // Where a sequence stands.
  enum class Place {
    kStart,   // nothing read since SET(key): NEXT reads the first entry, PREVIOUS the last
    kOn,      // on `entry` (read or skipped to): NEXT reads the one after, PREVIOUS the one before
    kAt,      // at `entry` found equal by a SET: NEXT and PREVIOUS both read it
    kBefore,  // just before `entry`: NEXT reads it, PREVIOUS the one before it
    kEnd,     // after the last entry: NEXT fails, PREVIOUS reads the last
  };
  struct Sequence {
    Key key = Key::BY_LNAME;
    Place place = Place::kStart;
    KeyEntry entry{};  // for kOn, kAt, kBefore
    KeyPosition pos;   // valid while generation matches the key file's
    uint64_t generation = 0;
  };

  // The record last read or added, with what an update or delete needs of it.
  struct Current {
    uint32_t record = 0;  // 0: none
    uint8_t status = 0;
    uint32_t memo_block = 0;
    Memo memo{};  // COMMENTS as read, to tell whether a PUT changed it
    std::array<KeyValue, kKeyCount> values{};
    std::array<bool, kKeyCount> entered{};  // whether the record has an entry in the key
  };

  // ---- opening (addres_file.cc)
  // OPEN's steps; with_keys false for BUILD. Returns 0, 67 (open read-only) or a returned error
  // with everything closed again; fatal for the others.
  int OpenFileSet(bool with_keys);
  // SET, GET and ADD on a closed file open it; a failure is fatal with `what`.
  void ImplicitOpen(const char* what);
  void CloseFiles();
  void ResetPosition();
  std::string ResolvedPath() const;

  // ---- records (addres_records.cc)
  // Reads live record n into the buffer and makes it current. REQUIRES: the slot is live.
  void Load(uint32_t n, const Slot& slot);
  void Forget() { current = Current{}; }
  // The key values of the buffer.
  void MakeValues(const uint8_t data[kRecordData], std::array<KeyValue, kKeyCount>* values,
                  std::array<bool, kKeyCount>* entered) const;
  void Flush();

  // ---- sequence (addres_sequence.cc)
  KeyFile& KeyOf(Key key) { return *keys[static_cast<int>(key) - 1]; }
  // Brings seq's place up to date with its key file.
  void Refresh();
  // EOF and BOF for the place after the key changed under it.
  void RecomputeFlags();
  // Reads the record of a key entry. Fatal 46 naming the key file when it holds no live record.
  void LoadEntry(KeyFile& key, const KeyEntry& entry);
  // One step as NEXT / PREVIOUS would take it; false when there is none (place moved as they do).
  bool StepNext(KeyPosition* pos);
  bool StepPrevious(KeyPosition* pos);

  AddresFile& owner;
  platform::FileSystem& files;
  platform::Clock& clock;
  SessionFatal session_fatal;  // the program's report, marking the session as ended abruptly
  FatalHandler& fatal;
  std::string name;  // as given

  std::unique_ptr<DataFile> data;
  std::unique_ptr<MemoFile> memo;
  std::array<std::unique_ptr<KeyFile>, kKeyCount> keys;
  bool read_only = false;
  // An ADD, PUT, DELETE or BUILD is under way, or a fatal error came: the session marker stays
  // when the files close.
  bool writing = false;
  RecoveryReport recovery;  // what the last read-write open found (recovery.h)

  Current current;
  std::optional<Sequence> seq;
  bool eof = true;
  bool bof = true;
  int error = 0;
};

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_ADDRES_FILE_IMPL_H_
