#include "platform/critical_retry.h"

#include <cerrno>

namespace rollbook::platform {

std::optional<CriticalType> DiskCriticalType(int sys_errno) {
  switch (sys_errno) {
    case EROFS:
      return CriticalType::kWriteProtected;
    case ENOSPC:
    case EDQUOT:
      return CriticalType::kDiskFull;
    case EIO:
      return CriticalType::kGeneralFailure;
    default:
      return std::nullopt;
  }
}

IoStatus WithCriticalRetry(CriticalErrorHandler* handler, bool writing,
                           const std::function<IoStatus()>& attempt) {
  for (;;) {
    IoStatus status = attempt();
    if (status.ok() || handler == nullptr) return status;
    std::optional<CriticalType> type = DiskCriticalType(status.sys_errno);
    if (!type) return status;
    CriticalError error;
    error.character_device = false;
    error.drive = 'C';
    error.writing = writing;
    error.type = *type;
    error.sys_errno = status.sys_errno;
    switch (handler->Handle(error)) {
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

}  // namespace rollbook::platform
