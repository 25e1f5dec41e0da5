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
#include "store/change_log.h"
#include "store/data_file.h"
#include "store/fatal.h"
#include "store/key_file.h"
#include "store/memo_file.h"
#include "store/recovery.h"
#include "store/walk_spill.h"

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
    // The key values the record had when it was read, made from `data` when first asked for
    // (ValuesOfCurrent): a walk reads many records and changes few.
    std::array<KeyValue, kKeyCount> values{};
    std::array<bool, kKeyCount> entered{};  // whether the record has an entry in the key
    std::array<uint8_t, kRecordData> data{};
    bool values_made = true;
  };
  // Makes current.values and current.entered when they are not made yet.
  void ValuesOfCurrent() {
    if (current.values_made) return;
    MakeValues(current.data.data(), &current.values, &current.entered);
    current.values_made = true;
  }

  // ---- opening (addres_file.cc)
  // OPEN's steps; with_keys false for BUILD. Returns 0, 67 (open read-only) or a returned error
  // with everything closed again; fatal for the others. `mode` kReadOnly opens every file
  // read-only (and returns 0 for it): nothing is written.
  int OpenFileSet(bool with_keys,
                  platform::OpenMode mode = platform::OpenMode::kReadWriteDenyWrite);
  // SET, GET and ADD on a closed file open it; a failure is fatal with `what`.
  void ImplicitOpen(const char* what);
  void CloseFiles();
  void ResetPosition();
  std::string ResolvedPath() const;

  // ---- records (addres_records.cc)
  // Reads live record n into the buffer and makes it current. REQUIRES: the slot is live.
  void Load(uint32_t n, const SlotView& slot);
  // No current record. The other fields are not read while the record number is 0 (every use
  // tests it first), so they are left for the next read to overwrite.
  void Forget() { current.record = 0; }
  // The key values of the buffer.
  void MakeValues(const uint8_t data[kRecordData], std::array<KeyValue, kKeyCount>* values,
                  std::array<bool, kKeyCount>* entered) const;
  // ---- the change log (addres_records.cc)
  // Replays the change log before the file set is opened (change_log.h); `replay` tells what it
  // did.
  void Replay();
  // Starts a change: the four files' writes are held back until Commit. Inside a batch, the
  // batch is committed first when this change might take it past kMaxChangeBytes.
  void BeginChange();
  // Makes the change durable with one flush of the log, then writes it to the files; inside a
  // batch, counts it and keeps its writes staged with the batch's.
  void Commit();
  // Commits the batch's changes as one (EndBatch, Close).
  void CommitBatch();
  // Flushes the four files and resets the log (a clean close, or the end of a key rebuild).
  void Checkpoint();
  // A clean close's: a checkpoint when the log holds records (of this session, or of one that
  // ended abruptly and was replayed at the open) or the open repaired the files.
  void CloseCheckpoint();
  ChangeLog::Members LogMembers();
  // Opens the log when it is not open, fitted to the files as they are.
  void EnsureLog();

  // ---- caches (addres_records.cc)
  // CACHE keeps records and memos in memory: `fraction` of kCacheCeiling, the largest fraction
  // asked for any key counting, split between the data and the memo file in the ratio of their
  // block sizes, and no more than twice a file's size. The memory does not grow with the file
  // set.
  static constexpr size_t kCacheCeiling = size_t{24} << 20;
  static constexpr size_t kMinCache = size_t{64} << 10;  // the least a file is given
  void SizeCaches();
  // A long walk: many NEXT, or many PREVIOUS, without a SET (a listing). Once the walk is long,
  // the records of the next kWindowEntries entries, their first memo blocks and the key's leaves
  // on the way are fetched ahead, in the order of the files, into the files' windows
  // (block_cache.h), and again each time the walk has used them. The windows' room is fixed
  // whatever the size of the file set (about 23 MiB in all, and 21 MiB more for a window filled
  // ahead, walk_spill.h), and given back at the next SET,
  // DROP_CACHE or close, or when the walk turns (a new walk starts after as many steps). Reads
  // give the same results either way; writes reach the windows as they reach the files.
  static constexpr uint64_t kLongWalk = 1024;  // steps, or an eighth of the key if that is fewer
  // Half of what fits the room: a walk that lays out its records (walk_spill.h) fills the next
  // window while it steps through this one.
  static constexpr size_t kWindowEntries = 32768;
  // After NEXT (direction 1) or PREVIOUS (-1) read the entry at `pos`.
  void CountStep(const KeyPosition& pos, int direction);
  void FillWindow(const KeyPosition& pos, int direction);  // walk_fill.cc
  void EndWalk();
  // At the first window of a long walk that crosses more than kSpillWindows windows: the walk's
  // records laid out window by window (walk_spill.h), or null. (walk_fill.cc)
  static constexpr uint64_t kSpillWindows = 2;
  std::unique_ptr<WalkSpill> SpillWalk(const KeyPosition& pos, int direction);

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
  std::function<void(uint64_t, uint64_t)> slot_progress;  // may be empty
  std::string name;                                       // as given

  std::unique_ptr<DataFile> data;
  std::unique_ptr<MemoFile> memo;
  std::array<std::unique_ptr<KeyFile>, kKeyCount> keys;
  bool read_only = false;
  // An ADD, PUT, DELETE or BUILD is under way, or a fatal error came: the session marker stays
  // when the files close.
  bool writing = false;
  RecoveryReport recovery;         // what the last read-write open found (recovery.h)
  bool ended_abruptly = false;     // what the last OpenReadOnly found (recovery.h)
  LogMark mark_at_open;            // the log at the last OpenReadOnly
  bool keys_rebuilding = false;    // at the last OpenReadOnly, the log said so
  ReplayReport replay;             // what the change log's replay at the last open did
  std::unique_ptr<ChangeLog> log;  // open from the first change of a read-write session
  bool checkpoint_due = false;     // the open repaired the files: the log's first use checkpoints
  bool batch = false;              // BeginBatch .. EndBatch
  size_t batch_changes = 0;        // changes staged in the open batch
  bool batched = false;            // a batch was begun since the open: the keys' caches are large
  size_t batch_limit = kMaxChangeBytes;
  std::array<double, kKeyCount> cache_fraction{};  // CACHE per key, 0: none
  uint64_t walk_steps = 0;                         // NEXT or PREVIOUS since the last SET or turn
  int walk_direction = 0;                          // of those steps
  bool walking = false;                            // the windows have room (CountStep)
  uint64_t window_left = 0;                        // steps until the window is used up
  bool read_ahead = true;                          // whether a long walk fetches ahead
  size_t window_entries = kWindowEntries;
  // The spill of the walk under way, or of the last one, and where that walk took it: kept for
  // a walk that starts again from the same entry in the same key and direction while neither
  // the key nor the files change (an export walks the key twice), dropped at a change, a
  // DROP_CACHE and close.
  struct SpillFrom {
    Key key;
    int direction;
    KeyPosition pos;
    uint64_t generation;
    size_t entries;
    friend bool operator==(const SpillFrom&, const SpillFrom&) = default;
  };
  std::unique_ptr<WalkSpill> spill;
  SpillFrom spill_from{};
  size_t windows_filled = 0;  // since the walk's first window

  Current current;
  std::optional<Sequence> seq;
  bool eof = true;
  bool bof = true;
  int error = 0;
};

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_ADDRES_FILE_IMPL_H_
