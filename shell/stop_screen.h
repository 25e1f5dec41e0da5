// The stop screen: a red box over the program's screen with a message, from which the user quits
// the program (Esc, Ctrl-Esc, Ctrl-Q) or goes on (Enter, Ctrl-Enter, a trap key of the screen).
//
//   rows 10-16, columns 16-65, shadow one column right and one row below
//   row 11  "Program Stop  1.0", centred over the box
//   row 13  the message, centred in columns 18-63
//   row 15  "Press Esc to quit program, Enter to continue", from column 19
//
// Going on puts back the screen cell for cell, with its cursor; the colours of the screen services
// are never touched. Ctrl-Break while the box is shown ends the program at once.
#ifndef ROLLBOOK_SHELL_STOP_SCREEN_H_
#define ROLLBOOK_SHELL_STOP_SCREEN_H_

#include <string>
#include <string_view>

#include "platform/process.h"
#include "program/program.h"
#include "screen/screen.h"
#include "shell/error_box.h"

namespace rollbook {

// The line the stop screen shows for `text`: between apostrophes when `quoted`, cut to its first
// 46 characters, stripped of leading and trailing blanks.
std::string StopLine(std::string_view text, bool quoted);

class StopScreenDisplay final : public StopScreen {
 public:
  StopScreenDisplay(screen::Screen& screen, platform::Process& process)
      : screen_(screen), process_(process) {}

  void SHOW_STOP(std::string_view message) override { Show(StopLine(message, true)); }
  // The answer to a Ctrl-Break while the program waits for a key.
  void ShowBreak() { Show(StopLine("Ctrl-Break", false)); }
  // Ends the program as quitting from the box does (the exit hooks close the files), without it:
  // for a quit typed where the box cannot be seen.
  [[noreturn]] void Quit() { EndProgram(process_, 0); }

  // The error number with which the program was last ended from here: 70 after a Ctrl-Break on
  // the box, 0 otherwise.
  int ending_error() const { return ending_error_; }

 private:
  void Show(const std::string& line);

  screen::Screen& screen_;
  platform::Process& process_;
  int ending_error_ = 0;
};

}  // namespace rollbook

#endif  // ROLLBOOK_SHELL_STOP_SCREEN_H_
