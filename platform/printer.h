// The standard printer device: a raw byte stream, one job per listing.
//
// A write that cannot be carried out (the destination cannot be opened, a command cannot start, a
// pipe broke) is a critical error of the character device "PRN", type kNotReady ("Printer
// off-line"): the handler's Retry repeats the access, Ignore goes on as if it had worked, Fail
// returns the error. Without a handler the error is returned at once.
#ifndef ROLLBOOK_PLATFORM_PRINTER_H_
#define ROLLBOOK_PLATFORM_PRINTER_H_

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/critical_error.h"
#include "platform/file_system.h"

namespace rollbook::platform {

class Printer {
 public:
  virtual ~Printer() = default;
  // Starts a job (a listing). Bytes written go to the destination unchanged.
  virtual IoStatus Begin() = 0;
  virtual IoStatus Write(std::string_view bytes) = 0;
  // Ends the job: the destination is flushed, a command has ended.
  virtual IoStatus End() = 0;
  // The handler asked when an access fails; null: failures are returned as they are.
  void set_critical_handler(CriticalErrorHandler* handler) { critical_ = handler; }
  CriticalErrorHandler* critical_handler() const { return critical_; }

 protected:
  // Runs `attempt` until it succeeds or the handler says otherwise (the rule above).
  IoStatus WithPrinterRetry(const std::function<IoStatus()>& attempt);

 private:
  CriticalErrorHandler* critical_ = nullptr;
};

// The critical error a failed printer access raises.
CriticalError PrinterCriticalError(int sys_errno);

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_PRINTER_H_
