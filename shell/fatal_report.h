// The fatal report: how the program ends when the data store meets an error it does not return
// (a damaged file, a failed read or write). Four lines, shown in the "Program Halt" box and
// appended to TAMARIN.DMP in the current directory (created for its owner alone, never through a
// link: a link or a non-regular file in its place adds a fifth line saying it was not written);
// then exit code 255 after a last key.
//
//   TAMARIN 1.0  3/05/26 10:07 AM
//   /home/ann/book/ADDRES.DAT :5
//   ERROR CODE:36 INVALID DATA FILE
//   DOS ERROR :5 ACCESS DENIED
//
//   box rows 8-19, columns 10-72, "Program Halt" on row 9; the lines scroll up from row 17 within
//   columns 12-70; "Press any key to continue" on row 18 after every eighth line.
#ifndef ROLLBOOK_SHELL_FATAL_REPORT_H_
#define ROLLBOOK_SHELL_FATAL_REPORT_H_

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/services.h"
#include "screen/screen.h"
#include "store/fatal.h"

namespace rollbook {

inline constexpr const char* kDumpFileName = "TAMARIN.DMP";

// The four report lines for `error` and `text` at `now`, with `dos` the file system's last error.
std::vector<std::string> FatalReportLines(int error, const std::string& text,
                                          const platform::DateTime& now, platform::IoStatus dos);

class FatalReport final : public store::FatalHandler {
 public:
  FatalReport(screen::Screen& screen, platform::Services& os) : screen_(screen), os_(os) {}
  [[noreturn]] void Fatal(int error, const std::string& text) override;

 private:
  // Scrolls `lines` into the box, waiting for a key after every eighth.
  void ShowLines(const std::vector<std::string>& lines);
  // Appends the report to TAMARIN.DMP. Returns false when a link or a file that is not a regular
  // one stands in its place, which is not written; any other failure is passed over in silence.
  bool AppendDump(const std::vector<std::string>& lines, const platform::DateTime& now);
  int WaitForKey();

  screen::Screen& screen_;
  platform::Services& os_;
  bool reporting_ = false;
};

}  // namespace rollbook

#endif  // ROLLBOOK_SHELL_FATAL_REPORT_H_
