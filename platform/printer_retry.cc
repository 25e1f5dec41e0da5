#include "platform/printer.h"

namespace rollbook::platform {

CriticalError PrinterCriticalError(int sys_errno) {
  CriticalError error;
  error.character_device = true;
  error.device = "PRN";
  error.type = CriticalType::kNotReady;
  error.sys_errno = sys_errno;
  return error;
}

IoStatus Printer::WithPrinterRetry(const std::function<IoStatus()>& attempt) {
  for (;;) {
    IoStatus status = attempt();
    if (status.ok() || critical_ == nullptr) return status;
    switch (critical_->Handle(PrinterCriticalError(status.sys_errno))) {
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
