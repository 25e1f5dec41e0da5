// The critical-error prompt: the user's answer to a disk or device error (a full or
// write-protected disk, a printer off-line) while the program's own work waits.
//
//   saved: rows 7-16, columns 12-66; box rows 7-15, columns 12-65 in the stop screen's colours
//   row 9   "Error on disk C: during write"  or  "Error on Printer "
//   row 10  the error by its type
//   row 11  "Action:" at column 14; from column 30 "(R)etry  - After correcting error"
//   row 12  "(A)bort  - End this program!"
//   row 13  "(F)ail   - Return error to program"   } a character device only
//   row 14  "(I)gnore - Error is not important"    }
//
// Abort ends the program through its normal exit (files closed, exit code 0).
#ifndef ROLLBOOK_SHELL_CRITICAL_PROMPT_H_
#define ROLLBOOK_SHELL_CRITICAL_PROMPT_H_

#include <string>

#include "platform/critical_error.h"
#include "platform/process.h"
#include "screen/screen.h"

namespace rollbook {

// The texts of rows 9 and 10 for `error`.
std::string CriticalWhereText(const platform::CriticalError& error);
std::string CriticalTypeText(const platform::CriticalError& error);

class CriticalPrompt final : public platform::CriticalErrorHandler {
 public:
  CriticalPrompt(screen::Screen& screen, platform::Process& process)
      : screen_(screen), process_(process) {}
  platform::CriticalAction Handle(const platform::CriticalError& error) override;

  // 71 once the user chose Abort, 0 before.
  int ending_error() const { return ending_error_; }

 private:
  screen::Screen& screen_;
  platform::Process& process_;
  int ending_error_ = 0;
};

}  // namespace rollbook

#endif  // ROLLBOOK_SHELL_CRITICAL_PROMPT_H_
