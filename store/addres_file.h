// The file ADDRES: its data file, memo file and two key files, opened as one file set, with the
// record buffer the procedures share, the current record, the sequence position and the last error.
//
// The procedures call the operations by their own names through store/operations.h
// (NEXT(ADDRES), SET(ADDRES, Key::BY_LNAME, Key::BY_LNAME), ...); this class is what stands behind
// them, and what the tool and the benchmarks use directly.
//
// Errors: every operation clears the last error when it starts. An expected outcome (end of a
// sequence, record not found, a file missing at open) is left in error() for the caller to test;
// everything else ends the program through the FatalHandler and does not return.
#ifndef ROLLBOOK_STORE_ADDRES_FILE_H_
#define ROLLBOOK_STORE_ADDRES_FILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "store/errors.h"
#include "store/fatal.h"
#include "store/record.h"

namespace rollbook::store {

class AddresFileImpl;

// One finding of the checker: which file, and what is wrong, in plain words.
struct Finding {
  std::string file;        // "ADDRES.DAT", "ADDRES.MEM", "ADDRES.K01", "ADDRES.K02"
  std::string message;     // "record 12 has no entry in key BY_LNAME"
  bool keys_only = false;  // true when rebuilding the key files would mend it
};

class AddresFile {
 public:
  // `data_name` is resolved against the current directory (the file system's FullPath); the
  // companion files take its path with the extension replaced.
  AddresFile(platform::FileSystem& files, platform::Clock& clock, FatalHandler& fatal,
             std::string data_name = kDataFileName);
  ~AddresFile();  // closes the file set
  AddresFile(const AddresFile&) = delete;
  AddresFile& operator=(const AddresFile&) = delete;

  // The record buffer: the ADD fields and the memo. Reads overwrite both; Add and Put write both.
  AddressRecord ADD;
  Memo COMMENTS;

  // ---- Opening ----
  // Returns with error() 0, or a returned error (2, 3, 4, 5, 8, 27, 38, 45, 46, 51, 60) and the
  // file closed, or warning 67 with the file open read-only: another program holds the set for
  // writing, or the files are not writable, or the directory is not (the session marker cannot
  // be made there, so a change could not be made safely).
  void Open();
  // Opens the file set for reading alone, whatever the files would allow: nothing is written, and
  // the session marker is neither made nor acted on nor removed (a set left by an abrupt end is
  // read as it is). Returns with error() 0, or a returned error as Open does and the file closed.
  void OpenReadOnly();
  // After OpenReadOnly: the session marker is there and no program holds the file set, so the
  // last session ended abruptly and the set is not mended yet (recovery.h).
  bool last_session_ended_abruptly() const;
  // After OpenReadOnly: whether a program writing the set (holding it at the open, or opening it
  // since) has committed a change or a checkpoint since the open (change_log.h, LogMark), so
  // that what was read since may mix two states (a damage found then is not one).
  bool changed_by_another_program() const;
  // After OpenReadOnly that returned kKeyFileMustBeRebuilt (46): the change log says the key
  // files are being rebuilt (by another program now, or by one cut short), so they cannot be
  // read; the next read-write open (or BUILD) makes them anew.
  bool keys_being_rebuilt() const;
  // After Open (or an open by SET, GET, ADD or BUILD): the change log the open found was not
  // whole or not this program's, and was left unused and renamed aside (change_log.h): where it
  // is kept now ("" when there was none) and why, in plain words. The changes in such a log are
  // not in the set: the user is to be told.
  std::string kept_log() const;
  std::string kept_log_why() const;
  // Creates an empty file set (replacing files of the same names), then opens it.
  // Returns 45, 54, 66 or a system error having created nothing.
  void Create();
  // Rebuilds both key files from the data file (opening it without its keys first when closed).
  void Build();
  void Close();
  bool is_open() const;
  bool read_only() const;

  // ---- Sequences (key order) ----
  void Set(Key key);                                 // at the start of the key
  void Set(Key key, Key value_key);                  // at the buffer's key value
  void Set(Key key, Key value_key, int32_t record);  // at (buffer's value, record)
  void Next();
  void Previous();
  void Skip(int32_t count);

  // ---- Records ----
  void Get(int32_t record);
  void Add();
  void Put();
  void Delete();
  int32_t Pointer() const;  // the current record, 0 if none
  bool Eof() const;
  bool Bof() const;

  // ---- Batches: many changes as one
  // From BeginBatch to EndBatch the ADDs, PUTs and DELETEs made are committed together, as one
  // change: one record of the change log and one flush, so that a cut keeps all of them or none.
  // Until EndBatch they are seen by this AddresFile alone (the files do not have them yet). The
  // store ends a batch itself before a change could take it past kMaxChangeBytes
  // (change_log.h), about a thousand records with full memos: it commits the changes it holds
  // and goes on with a new batch, so that batch_changes() is 0 again before that change is made.
  // A fatal error inside a batch loses the open batch (never acknowledged), none committed
  // before. Close and Build commit an open batch. REQUIRES: the set open for writing.
  void BeginBatch();
  // Commits the open batch (nothing when it holds no change) and ends it.
  void EndBatch();
  // The changes the open batch holds (0 without one).
  size_t batch_changes() const;
  // The most a batch's record may hold before the store ends the batch: kMaxChangeBytes, or
  // less (for tests; no less than kMaxRecordChangeBytes).
  void set_batch_limit(size_t bytes);

  // CLEARBUF(ADDRES [, direction]): 0 blanks and zeros, 1 highest values, -1 lowest values.
  void ClearBuf(int direction = 0);

  void Cache(Key key, double fraction);
  void DropCache(Key key);

  // ---- Last error ----
  int error() const;
  std::string_view error_text() const { return ErrorText(error()); }

  // ---- For the tool, the checker and the tests ----
  // Slots in use (deleted ones included) and live records, from the data file header.
  uint32_t slot_count() const;
  uint32_t live_count() const;
  // Entries in the key file of `key` (0 when the set is not open).
  uint64_t key_entries(Key key) const;
  // Full paths of the four files: data, memo, key 1, key 2.
  std::string data_path() const;
  std::string memo_path() const;
  std::string key_path(Key key) const;
  // Checks every file of the open file set against its layout and against each other. An empty
  // result means the file set is sound. Reads only.
  // `fingerprint_window`: the slots whose key values are held at once (checker.cc); a test sets
  // a small one to walk the keys many times.
  std::vector<Finding> Check(uint64_t fingerprint_window = uint64_t{1} << 21);
  // Called as Build and Check go through the slots of the data file: `done` of `total` read. For
  // a sign of progress on long runs; it must not use this file.
  void set_slot_progress(std::function<void(uint64_t done, uint64_t total)> observer);
  // Whether a long walk of NEXT or PREVIOUS fetches its records ahead in bounded windows (on
  // unless turned off); results are the same either way.
  void set_read_ahead(bool on);
  bool read_ahead() const;
  // How many entries a long walk fetches ahead at a time (0: the default, 65536); ends the walk
  // under way. Results are the same for every size.
  void set_read_ahead_entries(size_t entries);

 private:
  friend class SlotScan;  // reads the open files directly (slot_scan.h)
  std::unique_ptr<AddresFileImpl> impl_;
};

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_ADDRES_FILE_H_
