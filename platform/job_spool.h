// A printer job's copy: every byte passed on to a command so far, kept so that a command that
// ended with a failure can be run again with the whole job. The copy lives in a private temporary
// file, not in memory: what is held in memory is one piece of kSpoolPieceBytes that collects the
// small writes (a page each) before it goes to the file in one write, and a piece of the same
// size while the copy is read back.
//
// The file is made on the first write out, in $TMPDIR (or /tmp when that is unset or empty), with
// O_TMPFILE: it never has a name, is readable by this process only (0600) and goes when it is
// closed. Where O_TMPFILE is not supported, mkstemp makes it and it is unlinked at once. Closing
// the spool (Clear(), the destructor) removes it.
#ifndef ROLLBOOK_PLATFORM_JOB_SPOOL_H_
#define ROLLBOOK_PLATFORM_JOB_SPOOL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace rollbook::platform {

inline constexpr size_t kSpoolPieceBytes = 256 * 1024;

class JobSpool {
 public:
  JobSpool() = default;
  ~JobSpool() { Clear(); }
  JobSpool(const JobSpool&) = delete;
  JobSpool& operator=(const JobSpool&) = delete;

  // Adds bytes to the copy. Fails (the file cannot be made, the disk is full) with nothing of
  // `bytes` kept; the piece waiting for the file is kept for the next try. Calling it again with
  // the same bytes is the retry.
  IoStatus Append(std::string_view bytes);
  // Gives up on the piece waiting for the file and on `bytes` after a failed Append: they are not
  // in the copy. The bytes kept before them stay.
  void DropPending() { pending_.clear(); }

  // Hands the copy, in order, to `take` in pieces of up to kSpoolPieceBytes; stops at the first
  // piece `take` fails and returns its status (or the status of a failed read).
  IoStatus Replay(const std::function<IoStatus(std::string_view)>& take) const;

  // Drops the copy and closes (so removes) the file.
  void Clear();

  uint64_t size() const { return written_ + pending_.size(); }

 private:
  IoStatus Create();
  IoStatus WriteOut(std::string_view bytes);

  int fd_ = -1;
  uint64_t written_ = 0;  // bytes of the copy in the file, from offset 0
  std::string pending_;   // the copy's bytes after those, not yet in the file
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_JOB_SPOOL_H_
