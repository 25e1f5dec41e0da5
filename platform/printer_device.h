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
// listing.
#ifndef ROLLBOOK_PLATFORM_PRINTER_DEVICE_H_
#define ROLLBOOK_PLATFORM_PRINTER_DEVICE_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A listing's bytes as UTF-8 text: every byte by its code page 437 glyph, except carriage return,
// line feed and form feed, which stay the controls they are.
std::string ListingToUtf8(std::string_view bytes);

class DevicePrinter final : public Printer {
 public:
  explicit DevicePrinter(std::string_view setting, CriticalErrorHandler* handler = nullptr);
  ~DevicePrinter() override;  // a job still running is ended, without asking anyone
  DevicePrinter(const DevicePrinter&) = delete;
  DevicePrinter& operator=(const DevicePrinter&) = delete;

  IoStatus Begin() override;
  // Outside a job, or after a start that failed, the destination is started first.
  IoStatus Write(std::string_view bytes) override;
  IoStatus End() override;

  // Empty when the setting was taken; otherwise why it was refused (every job then fails).
  const std::string& setting_error() const { return setting_error_; }
  const PrinterDestination& destination() const { return destination_; }

 private:
  IoStatus Start();
  IoStatus Spawn();
  IoStatus WriteAll(std::string_view bytes, size_t* done);
  IoStatus Finish();  // closes the destination; for a command, waits for it
  void Abandon();

  PrinterDestination destination_;
  std::string setting_error_;
  bool in_job_ = false;
  int fd_ = -1;
  pid_t child_ = -1;
  std::string kept_;  // a command's listing so far, for running it again
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_PRINTER_DEVICE_H_
