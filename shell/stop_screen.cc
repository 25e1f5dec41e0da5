/*
 * Cuts and trims a message to one line, then shows it in a box drawn over the current frame and
 * waits for a key. Keys that go on restore the frame and return to the caller; quitting keys
 * restore it and end the process. Ctrl-Break ends it without restoring.
 */
#include "shell/stop_screen.h"

#include "platform/keys.h"
#include "program/version.h"
#include "shell/error_box.h"
#include "store/errors.h"

namespace rollbook {
namespace {

constexpr int kTop = 10, kLeft = 16, kBottom = 16, kRight = 65;
constexpr int kTitleRow = 11, kMessageRow = 13, kPromptRow = 15, kPromptCol = 19;
constexpr int kMessageCol = 18, kMessageWidth = 46;

}  // namespace

std::string StopLine(std::string_view text, bool quoted) {
  std::string line;
  if (quoted) line += '\'';
  line += text;
  if (quoted) line += '\'';
  // The apostrophes count towards the width: a quoted text of 45 characters makes 47 and loses its
  // closing one.
  if (line.size() > kMessageWidth) line.resize(kMessageWidth);
  size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  size_t last = line.find_last_not_of(' ');
  return line.substr(first, last - first + 1);
}

void StopScreenDisplay::Show(const std::string& line) {
  platform::Frame& frame = screen_.frame();
  // A copy, because the box is drawn into this same frame.
  const platform::Frame saved = frame;

  DrawErrorBox(frame, kTop, kLeft, kBottom, kRight);
  std::string title = "Program Stop  ";
  title += kVersionText;
  PutText(frame, kTitleRow, CentredColumn(title, kLeft, kRight), title, kErrorBoxColour);
  int length = static_cast<int>(line.size());
  // An odd spare column goes left: 11 characters leave 35, so the line starts at 18 + 18 = 36.
  PutText(frame, kMessageRow, kMessageCol + (kMessageWidth - length + 1) / 2, line,
          kErrorBoxColour);
  PutText(frame, kPromptRow, kPromptCol, "Press Esc to quit program, Enter to continue",
          kErrorBoxColour);
  frame.cursor_visible = false;
  screen_.Present();

  for (;;) {
    // Straight from the console: the screen's own reader would hand a Ctrl-Break back here.
    int key = screen_.ReadRawKey();
    switch (key) {
      case platform::kCtrlBreak:
        // Set first, since EndProgram does not return; nor does this case run into the next.
        ending_error_ = store::kUserAbortedByControlBreak;
        EndProgram(process_, 0);
      case platform::kEsc:
      case platform::kCtrlEsc:
      case platform::kCtrlQ:
        screen_.frame() = saved;
        screen_.Present();
        Quit();
      case platform::kEnter:
      case platform::kCtrlEnter:
        screen_.frame() = saved;
        screen_.Present();
        return;
      default:
        if (screen_.IsTrapKey(key)) {
          screen_.frame() = saved;
          screen_.Present();
          return;
        }
        screen_.SOUND_BEEP();
    }
  }
}

}  // namespace rollbook
