// Crash safety of the file set: the session marker, and the whole-set repair of a set found
// damaged.
//
// Every ADD, PUT, DELETE and BUILD goes through the change log (change_log.h): a kill or a power
// cut leaves a log whose replay at the next open makes each change whole, at a cost of what was
// in flight. CREATE orders its writes instead (addres_file.cc): the marker first and durable, the
// companions, the data file last, then a flush of the directory; a cut leaves no data file, or
// one without records that the next OPEN makes anew.
//
// ADDRES.RUN, beside the data file, marks a session that may write: it is created (not flushed:
// the log's replay does not need it) when the file set is opened read and write, and removed when
// it is closed with no write operation in progress; CREATE's marker, and one rewritten after a
// fatal error, are made durable. Read-only opens never touch it. Its text tells the next start what the
// last session left:
//
//   "... changes through ADDRES.JNL"   ended by a kill or a cut: the log's replay mended it all
//   anything else                      a fatal error in the session (which may have come from
//                                      damage: a key entry naming a deleted slot, say), or a
//                                      build that wrote without the log: the whole set is
//                                      checked and repaired in place before it is used
//
// Where the marker cannot be created (a directory the user may not write), the file set is opened
// read-only: no change could be made safely.
//
// The whole-set repair:
//
//   data file  whole slots past the header's count are counted, and bytes after the last whole
//              slot (a slot write cut short) are cut off; the free chain is rebuilt to hold
//              exactly the deleted slots (keeping its sound beginning); the deleted count and the
//              highest and lowest live records are recounted
//   memo file  a block cut short at the end of the file is cut off unless a live memo reaches
//              it; the free chain is rebuilt to hold exactly the blocks that no live record's
//              memo uses (blocks on no chain, or on the free chain and in a memo)
//   key files  rebuilt when the checker finds them out of step with the data file
//
// Only the links of deleted slots and free blocks and the headers are written, and the cut tails
// removed: no byte of a live record or of a memo in use is ever changed.
#ifndef ROLLBOOK_STORE_RECOVERY_H_
#define ROLLBOOK_STORE_RECOVERY_H_

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "store/fatal.h"

namespace rollbook::store {

class AddresFileImpl;

inline constexpr const char* kSessionMarkerExtension = ".RUN";

// Stands between the file set and the program's fatal report: a fatal error ends the session
// abruptly, whatever operation it came from, so the files' closing on the way out leaves the
// marker and the next start checks the file set.
// A fatal error may also mean the files are damaged (a key entry naming a deleted slot, a chain
// that loops): `damage_seen` runs first, so that the next start repairs the whole set.
class SessionFatal final : public FatalHandler {
 public:
  SessionFatal(FatalHandler& report, bool* ended_abruptly, std::function<void()> damage_seen)
      : report_(report), ended_abruptly_(ended_abruptly), damage_seen_(std::move(damage_seen)) {}
  [[noreturn]] void Fatal(int error, const std::string& text) override {
    *ended_abruptly_ = true;
    if (!reported_) {
      reported_ = true;
      if (damage_seen_) damage_seen_();
    }
    report_.Fatal(error, text);
    std::abort();  // a report that returns breaks its contract
  }

 private:
  FatalHandler& report_;
  bool* ended_abruptly_;
  std::function<void()> damage_seen_;
  bool reported_ = false;
};

// Turns the marker of an open read-write session into one that asks the next start for the
// whole-set repair. Failures are ignored: it runs on the way to a fatal report.
void MarkForRepair(AddresFileImpl& f);

// What the last BeginSession found and did.
struct RecoveryReport {
  bool marker_found = false;  // the last session ended abruptly
  int data_repairs = 0;       // header fields and slot links rewritten in the data file
  int memo_repairs = 0;       // block links and header rewritten in the memo file
  bool keys_rebuilt = false;
};

// Called once the file set is open for reading and writing: repairs it when the marker is there
// (reopening the files), then creates the marker. Returns 0, or the error of the reopen with the
// file set closed. Failed writes are fatal as in every other operation.
int BeginSession(AddresFileImpl& f, bool with_keys, RecoveryReport* report);

// OPEN with the session marker's help: the file set is opened, and repaired as above when the last
// session ended abruptly. A key file that a rebuild cut short (error 38, its header not written)
// is then rebuilt rather than returned, and a CREATE cut short (a data file without its whole
// descriptor area, or without a memo file and without records) is made anew. Returns what OPEN
// returns.
int OpenSession(AddresFileImpl& f, RecoveryReport* report);

// Called by CREATE before any file is made: the marker, durable, stands for the creation too, so
// that a cut one is made anew by the next OPEN. Returns 0 or the system's error number (nothing
// made).
int BeginCreate(AddresFileImpl& f, const std::string& data_path);

// Removes the marker when the file set is open read and write and no write operation is under
// way. Called on a clean close.
void EndSession(AddresFileImpl& f);

// Whether the marker is there while no program holds the data file for writing: the last
// session ended abruptly. Asked before the file set is opened read-only (OpenReadOnly); reads
// only (the data file is opened for writing a moment, to learn whether a program holds it).
bool LastSessionEndedAbruptly(AddresFileImpl& f);

// The marker's full path for a data file path.
std::string SessionMarkerPath(const std::string& data_path);

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_RECOVERY_H_
