// The standard printer on Linux. Where the listings go is set once, at start, by the setting of
// ROLLBOOK_PRINTER (the caller reads the environment and hands the text in):
//
//   unset or empty        appended to the file ROLLBOOK.PRN in the current directory
//   a path                appended to that file
//   "|command args..."    the command (no shell; arguments split on blanks) reads the stream on
//                         its standard input, one run per listing
//   "cups", "cups:DEST"   each listing as UTF-8 text, spooled with lp (-d DEST, -t ROLLBOOK)
//
// A command's standard output and error go to /dev/null, so that it cannot write over the screen.
// A command that ends with a non-zero status has failed; Retry runs it again with the whole
// listing, which the device keeps for it in a private temporary file as it is passed on (see
// platform/job_spool.h). Should that file fail (it cannot be made, the disk is full), the printer
// is asked about as for a failed write: Retry tries again, Fail and Ignore leave what could not be
// kept out of a second run.
//
// The stream is passed on in writes of up to kPrinterBufferBytes (and at every Flush). A command
// is written to without blocking: while its pipe is full, and while the device waits for it to
// end after a job, the wait hook is called about every 50 ms (a cancel there drops the rest of the
// job and ends the command). A command that takes no data, or does not end, for
// PrinterTiming::stall_ms is a printer off-line (ETIMEDOUT): Retry waits again, Fail and Ignore
// end the command. Shutdown() (the destructor, the program's exit) gives a running command
// exit_wait_ms to end after its input is closed, then ends it with SIGTERM and, failing that,
// SIGKILL.
#ifndef ROLLBOOK_PLATFORM_PRINTER_DEVICE_H_
#define ROLLBOOK_PLATFORM_PRINTER_DEVICE_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/job_spool.h"
#include "platform/printer.h"

namespace rollbook::platform {

inline constexpr const char* kDefaultPrinterFile = "ROLLBOOK.PRN";
inline constexpr const char* kPrinterSettingName = "ROLLBOOK_PRINTER";

struct PrinterDestination {
  enum class Kind { kFile, kCommand };
  Kind kind = Kind::kFile;
  std::string path;               // kFile
  std::vector<std::string> argv;  // kCommand: the program, then its arguments
  bool utf8 = false;              // the stream is converted to UTF-8 on its way (cups)
};

// The destination a setting names; nullopt with the reason in *error for a setting refused (a
// bare "|", a DEST that starts with '-').
std::optional<PrinterDestination> ParsePrinterSetting(std::string_view setting, std::string* error);

// A listing's bytes as UTF-8 text, appended to *out: every byte by its code page 437 glyph,
// except carriage return, line feed and form feed, which stay the controls they are.
void AppendListingUtf8(std::string_view bytes, std::string* out);

inline constexpr size_t kPrinterBufferBytes = 256 * 1024;

struct PrinterTiming {
  int stall_ms = 10000;     // no progress for this long: the printer is off-line
  int exit_wait_ms = 2000;  // how long Shutdown waits for a command to end by itself
};

class DevicePrinter final : public Printer {
 public:
  explicit DevicePrinter(std::string_view setting, CriticalErrorHandler* handler = nullptr,
                         PrinterTiming timing = {});
  ~DevicePrinter() override;  // Shutdown()
  DevicePrinter(const DevicePrinter&) = delete;
  DevicePrinter& operator=(const DevicePrinter&) = delete;

  IoStatus Begin() override;
  // Outside a job, or after a start that failed, the destination is started first.
  IoStatus Write(std::string_view bytes) override;
  IoStatus Flush() override;
  IoStatus End() override;

  // Ends the job in hand without asking anyone: what is held is dropped, the destination closed,
  // a command given exit_wait_ms to end, then stopped. Bounded in time; safe in an exit hook.
  void Shutdown();

  // Empty when the setting was taken; otherwise why it was refused (every job then fails).
  const std::string& setting_error() const { return setting_error_; }
  const PrinterDestination& destination() const { return destination_; }

 private:
  IoStatus Start();
  IoStatus Spawn();
  // Writes bytes from *done on, waiting (with the hook) while a command's pipe is full; ETIMEDOUT
  // after stall_ms without progress. Sets cancelled_ when the hook cancels.
  IoStatus WriteAll(std::string_view bytes, size_t* done);
  // Closes the destination; for a command, waits for it to end (as WriteAll waits) and gives
  // kGeneralFailure when it ended with a failure.
  IoStatus Finish();
  IoStatus AwaitChild(int* wstatus);
  // Closes the destination and ends a command within `wait_ms` and a short grace after SIGTERM.
  void Stop(int wait_ms);

  PrinterDestination destination_;
  std::string setting_error_;
  PrinterTiming timing_;
  bool in_job_ = false;
  bool cancelled_ = false;  // the wait hook cancelled the job: the rest of it is dropped
  int fd_ = -1;
  pid_t child_ = -1;
  std::string held_;  // written, not yet passed on
  JobSpool kept_;     // a command's listing passed on so far, for running it again
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_PRINTER_DEVICE_H_
