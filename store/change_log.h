// The change log ADDRES.JNL beside the data file: what makes every ADD, PUT and DELETE whole and
// durable, through a kill or a power cut, with one flush on its path.
//
// Why a redo log. A change writes up to a dozen places in four files (memo blocks, a slot, the
// data header, key nodes, key headers), some of them in place. The disk may keep any subset of
// writes that were not flushed, sector by sector, so no order of writes and flushes to the four
// files alone can make a memo rewritten in place or a key node split atomic; a rollback journal
// can, but needs two flush rounds per change (journal, then the files) and a third to clear it.
// Here a change's writes are held back (CachedFile::Stage) while it is made; Commit then appends
// them, as after-images with their file and offset, in one record to this log and flushes the
// log once: that flush commits the change. Only then are the writes made to the four files, and
// not flushed: the page cache has them, so any program reading the four files sees the change,
// and the disk gets them at the next checkpoint, which flushes the four files and then resets the
// log. A cut leaves a log whose records, replayed in order at the next open, make the four files
// hold every committed change whole, whatever part of the writes reached them: replaying an
// after-image is the same whether it landed already or not. The cost of recovery is the log's
// length, never the size of the file set.
//
// When checkpoints come. Once the records pass kCheckpointBytes, and at every clean close that
// follows a change (or a replay): the four files then hold every change, flushed, and the log
// none, so that the files can be copied and read by another program. After an abrupt end the
// next open for writing replays the log onto the four files without flushing them, and goes on
// writing the log after its records (ChangeLog::Continue), the checkpoint coming at the
// kCheckpointBytes mark or the close; a reader meanwhile lays the records over the files
// (committed_view.h). Either way the files read as the changes left them, and the replayed
// writes still belong to durable records (invariant 1).
//
//   offset 0, one 512-byte sector, the header (rest zero):
//     0   8  "RBJNL\x1a\x01\x00"
//     8   8  u64 salt: new at every reset; a record of another salt is not this log's
//    16   4  u32 CRC-32C of the data file's 85-byte header at the reset: the file set's identity
//    20   4  u32 CRC-32C of bytes 0-19
//   from offset 512, records one after another:
//     0   4  u32 length n of the body
//     4   4  u32 CRC-32C of the salt (8 bytes, little-endian) and the body
//     8   n  the body: u8 kind, then for kind 1 (a change) its writes, each
//              0  1  file: 0 data, 1 memo, 2 the first key, 3 the second key
//              1  8  u64 offset
//              9  4  u32 length m
//             13  m  the bytes
//            kind 2 (no writes follow): the key files are being rebuilt
//   All integers little-endian.
//
// Invariants:
//   1. Every write to the four files that is not yet durable there belongs to a record that is
//      durable in the log, or to the change being made (which has not returned).
//   2. A reset (new salt) is written only after the four files are flushed (or, at CREATE,
//      once the old data file is gone: ResetChangeLog).
//   3. Records are written at the end of the valid ones and flushed before the next is written.
//
// A log is replayed only when it is whole and ours: the header's signature and checksum hold; each
// record's checksum holds with the header's salt (the first that does not ends the log: a record
// cut short); the data file's header as it stands is the identity or one a record wrote (else the
// log belongs to another file set, or the files were replaced); every write names one of the four
// files and starts no further than the file's end as the records before left it. A log that fails
// any of these is reported and left unused, never written over good data. A file set opened
// read-only (a second copy, a read-only directory) never replays, resets or removes the log; when
// no other program holds the log, it reads the files with the committed changes laid over them
// (committed_view.h).
#ifndef ROLLBOOK_STORE_CHANGE_LOG_H_
#define ROLLBOOK_STORE_CHANGE_LOG_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "store/block_cache.h"
#include "store/data_format.h"
#include "store/fatal.h"

namespace rollbook::store {

inline constexpr const char* kChangeLogExtension = ".JNL";
inline constexpr int kLogHeaderSize = 512;
// A checkpoint comes once the records pass this many bytes (and at close). Its flush of the four
// files costs as much as a few hundred changes: the longer between two, the more of their pages
// the system has written back by then, and the more writes to the same pages were merged. A start
// after an abrupt end replays at most this much: read and checked, its writes made one per file
// (flushed at the next checkpoint).
inline constexpr uint64_t kCheckpointBytes = uint64_t{8} << 20;
// The most one change may write: the body of one record (its writes, each with its 13-byte
// head). A change of one record writes a few kilobytes (its slot, its memo, the key nodes it
// touches, the headers); a batch (AddresFile::BeginBatch) of about a thousand records with their
// memos fits, and is ended by the store before it could pass this.
inline constexpr uint32_t kMaxChangeBytes = uint32_t{8} << 20;
// The most one change of one record can write, with room to spare: a batch is ended before a
// change starts once its writes are within this of kMaxChangeBytes.
inline constexpr uint32_t kMaxRecordChangeBytes = uint32_t{64} << 10;
// The furthest the records of a log of this program reach: the log is reset once they pass
// kCheckpointBytes, so no record starts later than that (but for a key rebuild's record or two,
// which take 9 bytes each), and none is longer than a change. A log whose records go further is
// not one this program wrote.
inline constexpr uint64_t kMaxLogEnd =
    kLogHeaderSize + kCheckpointBytes + 2 * (uint64_t{8} + kMaxChangeBytes);
// A log that is not used is kept aside under the first free one of these names (ADDRES.J01 to
// ADDRES.J99), never written over: it is the evidence of what was lost.
inline constexpr int kKeptLogNames = 99;

std::string ChangeLogPath(const std::string& data_path);
// The name a log kept aside takes: ADDRES.J01 for n 1.
std::string KeptLogPath(const std::string& data_path, int n);
// The logs kept aside beside the set, in the order of their names.
std::vector<std::string> KeptChangeLogs(platform::FileSystem& files, const std::string& data_path);

// What the replay at open found and did.
struct ReplayReport {
  bool found = false;         // a log with committed changes was there
  int records = 0;            // records replayed
  bool ignored = false;       // a log that was not whole or not ours was left unused
  std::string why;            // for `ignored`, in plain words
  std::string kept_as;        // for `ignored` at a replay: where the log was kept aside
  bool rebuild_keys = false;  // a key rebuild was cut short: the key files are to be made anew
  // With `found`: the log is left as it is, its writes made to the four files but not flushed,
  // to be written on from `resume_at` under `salt` (ChangeLog::Continue, or Resume for
  // rebuild_keys: its record says what is still to be done, and the log is never reset before
  // the rebuild is done). `identity`: the checksum of the data file's header as the replay left
  // it.
  uint64_t salt = 0;
  uint64_t resume_at = 0;
  uint32_t identity = 0;
};

// Before the file set is opened: replays the log beside `data_path` onto the four files when it
// holds committed changes, and leaves it as it is (the next checkpoint flushes the files and
// resets it). Does nothing when the log or any of the four files cannot be opened for writing
// (another program has them, a read-only directory). A log that is not whole or not ours is
// renamed aside (KeptLogPath), so that a new one starts and this one is never written over;
// report->kept_as says where. Failed writes are fatal.
void ReplayChangeLog(platform::FileSystem& files, const std::string& data_path, FatalHandler& fatal,
                     ReplayReport* report);

// For CREATE, once the old data file is gone: a log there is reset (durably), its records of the
// old files never to be replayed onto the new ones. Fatal on failure.
void ResetChangeLog(platform::FileSystem& files, const std::string& data_path, FatalHandler& fatal);

// For a read-only open: the writes of the committed changes the log holds (in order, per file:
// data, memo, first key, second key), checked as a replay checks them, so that the files can be
// read as the replay would leave them. Empty when there are none, when the log is not to be
// trusted, or when another program has it open for writing (its changes are in the files then).
void CommittedChanges(platform::FileSystem& files, const std::string& data_path,
                      std::array<std::vector<CachedFile::StagedWrite>, 4>* writes);

// Where the log beside `data_path` stands: its salt and the end of its valid records. Every
// commit moves the end and every checkpoint the salt, so that a reader beside a writer tells by
// two marks whether a change was committed between them. Read only, whoever holds the log; a log
// missing or not ours gives {0, 0, false}.
struct LogMark {
  uint64_t salt = 0;
  uint64_t end = 0;
  bool rebuilding = false;  // a key rebuild's record is among them: the key files are not whole
  friend bool operator==(const LogMark&, const LogMark&) = default;
};
LogMark ReadLogMark(platform::FileSystem& files, const std::string& data_path);

// What a replay would find in the log beside `data_path`, reading only (for the checker):
// `ignored` and `why` tell of a log that would not be used.
ReplayReport InspectChangeLog(platform::FileSystem& files, const std::string& data_path);

class ChangeLog {
 public:
  // The four files in log order: data, memo, the two keys (a null key file is left out).
  using Members = std::array<CachedFile*, 4>;

  // Opens the log of the file set, creating it when missing. Fatal on failure.
  static std::unique_ptr<ChangeLog> Open(platform::FileSystem& files, const std::string& data_path,
                                         FatalHandler& fatal);
  ~ChangeLog();

  // Makes the log fit the files as they are, before the first change. A log reset for a data
  // header that is the one now, with no record of its salt, fits already; otherwise a
  // checkpoint (anything written outside a change is made durable; the log starts empty under a
  // new salt).
  void Attach(const Members& members, const uint8_t data_header[kHeaderSize]);
  // In place of Attach after a replay (ReplayReport): the next record goes at `end`, after the
  // valid ones, under their salt. A checkpoint follows when the data header is no longer the one
  // the replay left (`identity`: written outside a change since, by a repair) or the log is past
  // kCheckpointBytes.
  void Continue(uint64_t salt, uint64_t end, uint32_t identity, const Members& members,
                const uint8_t data_header[kHeaderSize]);
  // In place of Attach after a replay that left a cut key rebuild's record: the next record goes
  // at `end`, after the valid ones, under their salt.
  void Resume(uint64_t salt, uint64_t end);
  // Holds back the members' writes from now on.
  void Begin(const Members& members);
  // Commits the staged writes: one record, flushed; then the writes to the files. A checkpoint
  // follows when the log has grown past kCheckpointBytes. Fatal on failure.
  void Commit(const Members& members, const uint8_t data_header[kHeaderSize]);
  // The length of the body of the record Commit would write now.
  static size_t StagedSize(const Members& members);
  // Flushes the four files, then resets the log. A failed flush answered with Retry writes the
  // file's after-images again from the log before it is flushed again; the log is reset only
  // once every flush has succeeded (an Ignore is taken as Fail: fatal, the log kept).
  void Checkpoint(const Members& members, const uint8_t data_header[kHeaderSize]);
  // A durable record that the key files are being rebuilt (a checkpoint after clears it).
  void BeginKeyRebuild();

  uint64_t end() const { return end_; }

 private:
  ChangeLog(platform::FileSystem& files, std::unique_ptr<platform::File> file, FatalHandler& fatal,
            uint64_t salt, uint32_t identity);
  // Writes `framed` (kRecordHead bytes of room, then a record's body) as the next record, its
  // head filled in, and flushes the log.
  void Append(std::vector<uint8_t>* framed);
  // Writes the after-images the log holds for member `i` again onto `file` (for a key file, only
  // those after the last key rebuild's record: the files rebuilt since are new ones).
  platform::IoStatus Rewrite(int i, platform::File& file);
  void Reset(const uint8_t data_header[kHeaderSize]);
  [[noreturn]] void Failure(const std::string& path, const platform::IoStatus& status);

  platform::FileSystem& files_;
  std::unique_ptr<platform::File> file_;
  FatalHandler& fatal_;
  uint64_t salt_;
  uint32_t identity_;
  uint64_t end_ = kLogHeaderSize;  // where the next record goes
  bool fits_ = false;              // at Open: a header of ours, and no record of its salt
  uint64_t size_ = 0;              // the file's length
};

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_CHANGE_LOG_H_
