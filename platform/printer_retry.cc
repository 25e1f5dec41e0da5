/*
 * Gives AskWhileFailing a printer operation together with a way to describe its failure: a
 * not-ready error on the character device PRN, whatever went wrong, with the errno taken from the
 * failed status.
 */
#include <optional>

#include "platform/critical_retry.h"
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
  return AskWhileFailing(critical_, attempt, [](const IoStatus& status) {
    return std::optional<CriticalError>(PrinterCriticalError(status.sys_errno));
  });
}

}  // namespace rollbook::platform
