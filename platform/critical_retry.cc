/*
 * Turns a failed disk operation into a question for the critical-error handler and repeats the
 * operation while the answer is Retry. AskWhileFailing holds the loop and returns without asking
 * when there is no handler or the error has no description. WithCriticalRetry gives it a
 * description built from the errno, and FinishFlushRewriting builds on that for a flush whose data
 * must be written again before the next flush.
 */
#include "platform/critical_retry.h"

#include <cerrno>

namespace rollbook::platform {

std::optional<CriticalType> DiskCriticalType(int sys_errno) {
  switch (sys_errno) {
    case EROFS:
      return CriticalType::kWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // the file size limit (ulimit -f): to the user, a disk that is full
      return CriticalType::kDiskFull;
    case EIO:
      return CriticalType::kGeneralFailure;
    default:
      return std::nullopt;
  }
}

IoStatus AskWhileFailing(
    CriticalErrorHandler* handler, const std::function<IoStatus()>& attempt,
    const std::function<std::optional<CriticalError>(const IoStatus&)>& describe) {
  for (;;) {
    IoStatus status = attempt();
    if (status.ok() || handler == nullptr) return status;
    std::optional<CriticalError> error = describe(status);
    if (!error) return status;
    switch (handler->Handle(*error)) {
      case CriticalAction::kRetry:
        continue;
      case CriticalAction::kIgnore:
        return {};
      case CriticalAction::kFail:
        return status;
    }
    return status;
  }
}

IoStatus WithCriticalRetry(CriticalErrorHandler* handler, bool writing,
                           const std::function<IoStatus()>& attempt) {
  return AskWhileFailing(handler, attempt, [writing](const IoStatus& status) {
    std::optional<CriticalError> error;
    std::optional<CriticalType> type = DiskCriticalType(status.sys_errno);
    if (!type) return error;
    error.emplace();
    error->character_device = false;
    error->drive = 'C';
    error->writing = writing;
    error->type = *type;
    error->sys_errno = status.sys_errno;
    return error;
  });
}

IoStatus FinishFlushRewriting(CriticalErrorHandler* handler, IoStatus first,
                              const std::function<IoStatus()>& rewrite,
                              const std::function<IoStatus()>& flush) {
  bool tried = false;
  IoStatus last = first;
  IoStatus written;
  IoStatus status = WithCriticalRetry(handler, /*writing=*/true, [&]() -> IoStatus {
    // The first pass only reports the flush result handed in as `first`; each Retry after it
    // rewrites the data and then flushes.
    if (tried) {
      written = rewrite();
      // An empty status counts as success and ends the loop without another question; the
      // rewrite's own error stays in `written` and is returned below.
      if (!written.ok()) return {};
      last = flush();
    }
    tried = true;
    return last;
  });
  if (!written.ok()) return written;
  // An Ignore reports success over a flush that failed.
  return status.ok() ? last : status;
}

}  // namespace rollbook::platform
