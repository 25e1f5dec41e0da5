// Crash safety of the file set: the session marker and the repair after a session that ended
// abruptly.
//
// The format has no journal. Instead every write operation orders its writes so that each state
// the files pass through is readable and at worst leaks space or lacks key entries:
//
//   ADD     memo blocks, then the memo header, then the record slot, then the data file header
//           (which counts the slot), then the key entries
//   PUT     a changed memo over its own blocks (last block first) or into new blocks, then the
//           record slot, then (a memo that became blank) the freed chain, then the header, then
//           the key entries; a cut between memo and slot leaves the record's fields and memo
//           each old or new
//   DELETE  the slot's prefix, then the data file header, then the freed memo chain, then the key
//           entries
//
// ADDRES.RUN, beside the data file, marks a session that may write: it is created and made
// durable when the file set is opened read and write, and removed when it is closed with no write
// operation in progress. Read-only opens never touch it. Opening read and write while it exists
// means the last session ended inside an operation (a kill, a power cut, a fatal report); the file
// set is then repaired in place before it is used:
//
//   data file  whole slots past the header's count (an add cut short) are counted; the free
//              chain is rebuilt to hold exactly the deleted slots (keeping its sound beginning);
//              the deleted count and the highest and lowest live records are recounted
//   memo file  the free chain is rebuilt to hold exactly the blocks that no live record's memo
//              uses (blocks on no chain, or on the free chain and in a memo, after a cut)
//   key files  rebuilt when the checker finds them out of step with the data file
//
// Only the links of deleted slots and free blocks and the headers are written: no byte of a live
// record or of a memo in use is ever changed.
#ifndef ROLLBOOK_STORE_RECOVERY_H_
#define ROLLBOOK_STORE_RECOVERY_H_

#include <cstdlib>
#include <string>

#include "store/fatal.h"

namespace rollbook::store {

class AddresFileImpl;

inline constexpr const char* kSessionMarkerExtension = ".RUN";

// Stands between the file set and the program's fatal report: a fatal error ends the session
// abruptly, whatever operation it came from, so the files' closing on the way out leaves the
// marker and the next start checks the file set.
class SessionFatal final : public FatalHandler {
 public:
  SessionFatal(FatalHandler& report, bool* ended_abruptly)
      : report_(report), ended_abruptly_(ended_abruptly) {}
  [[noreturn]] void Fatal(int error, const std::string& text) override {
    *ended_abruptly_ = true;
    report_.Fatal(error, text);
    std::abort();  // a report that returns breaks its contract
  }

 private:
  FatalHandler& report_;
  bool* ended_abruptly_;
};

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

// The marker's full path for a data file path.
std::string SessionMarkerPath(const std::string& data_path);

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_RECOVERY_H_
