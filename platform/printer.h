// The standard printer device: a raw byte stream, one job per listing.
//
// A write that cannot be carried out (the destination cannot be opened, a command cannot start, a
// pipe broke) is a critical error of the character device "PRN", type kNotReady ("Printer
// off-line"): the handler's Retry repeats the access, Ignore goes on as if it had worked, Fail
// returns the error. Without a handler the error is returned at once.
//
// A device may hold what it is given and pass it on in large writes: Flush() hands on everything
// written so far (the listings flush at the end of every page), and End() flushes too. A failure
// of bytes held may therefore come back from a later Write, Flush or End.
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
  // Passes on what is held: once it returns, the destination has every byte written so far.
  virtual IoStatus Flush() { return {}; }
  // Ends the job: the destination is flushed, a command has ended.
  virtual IoStatus End() = 0;
  // The handler asked when an access fails; null: failures are returned as they are.
  void set_critical_handler(CriticalErrorHandler* handler) { critical_ = handler; }
  // Called often (about every 50 ms) while the device waits for its destination, so that the
  // program stays in charge of the keyboard and its signals. The hook may end the program; it
  // returns true when the user cancelled the job (the rest of the job is then dropped). Null: the
  // device just waits.
  void set_wait_hook(std::function<bool()> hook) { wait_hook_ = std::move(hook); }

 protected:
  // Runs `attempt` until it succeeds or the handler says otherwise (the rule above).
  IoStatus WithPrinterRetry(const std::function<IoStatus()>& attempt);
  // True when the wait hook says the job was cancelled.
  bool WaitHookCancels() const { return wait_hook_ && wait_hook_(); }

 private:
  CriticalErrorHandler* critical_ = nullptr;
  std::function<bool()> wait_hook_;
};

// The critical error a failed printer access raises.
CriticalError PrinterCriticalError(int sys_errno);

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_PRINTER_H_
