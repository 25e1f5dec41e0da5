// The one place where a failed disk access meets the critical-error handler, for every FileSystem
// that can fail that way (the POSIX one and the fault-injecting one).
//
//   errno            critical type            asked as
//   EROFS            kWriteProtected (0)      "Write to write protected disk"
//   ENOSPC, EDQUOT,  kDiskFull                "Disk full"
//     EFBIG
//   EIO              kGeneralFailure          "General failure"
//
// Any other errno is returned at once. The handler's choice: kRetry repeats the access, kFail
// returns its error, kIgnore reports success (a read then delivers what it got). Without a handler
// the error is returned as it is.
#ifndef ROLLBOOK_PLATFORM_CRITICAL_RETRY_H_
#define ROLLBOOK_PLATFORM_CRITICAL_RETRY_H_

#include <functional>
#include <optional>

#include "platform/critical_error.h"
#include "platform/file_system.h"

namespace rollbook::platform {

// The critical type of a disk error, or nullopt for an errno the user cannot put right.
std::optional<CriticalType> DiskCriticalType(int sys_errno);

// Runs `attempt` until it succeeds or the handler says otherwise: each failure that `describe`
// turns into a critical error is put to the handler (kRetry runs the attempt again, kIgnore
// reports success, kFail returns the failure); a failure it leaves as nullopt is returned at once.
// Without a handler every failure is returned as it is.
IoStatus AskWhileFailing(
    CriticalErrorHandler* handler, const std::function<IoStatus()>& attempt,
    const std::function<std::optional<CriticalError>(const IoStatus&)>& describe);

// AskWhileFailing for a disk access. `writing` tells the handler which way the access went (writes
// and flushes are writing).
IoStatus WithCriticalRetry(CriticalErrorHandler* handler, bool writing,
                           const std::function<IoStatus()>& attempt);

// A flush that came back `first`, finished for a caller that holds what it wrote: a failed flush
// may have dropped the pages it was to write (Linux marks them clean), after which the next flush
// reports success for data that never reached the disk. So the handler's Retry runs `rewrite`
// (the file written again from what the caller holds) before `flush` runs again, and its Ignore
// counts as the failure it answers: the caller would forget what it holds on a success. A rewrite
// that fails is returned as it is (its own failure was put to the handler).
IoStatus FinishFlushRewriting(CriticalErrorHandler* handler, IoStatus first,
                              const std::function<IoStatus()>& rewrite,
                              const std::function<IoStatus()>& flush);

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_CRITICAL_RETRY_H_
