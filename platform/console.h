// The PC text screen, keyboard and speaker, as the program needs them: an 80 x 25 grid of cells,
// each a code page 437 character and a PC attribute byte (bits 0-3 foreground, 4-6 background, 7
// blink), a cursor, a key reader and a beep.
//
// The screen services keep the picture that should be on display in a Frame and hand it to
// Present() before they wait for a key; a Console shows exactly that frame. Rows and columns are
// counted from 1, as on the PC screen.
#ifndef ROLLBOOK_PLATFORM_CONSOLE_H_
#define ROLLBOOK_PLATFORM_CONSOLE_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/keys.h"

namespace rollbook::platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Frame {
  std::array<Cell, kScreenRows * kScreenCols> cells{};
  int cursor_row = 1;
  int cursor_col = 1;
  bool cursor_visible = false;
  bool cursor_insert = false;  // insert mode: a bar cursor; overwrite: a block

  // REQUIRES: 1 <= row <= 25, 1 <= col <= 80.
  Cell& at(int row, int col) { return cells[(row - 1) * kScreenCols + (col - 1)]; }
  const Cell& at(int row, int col) const { return cells[(row - 1) * kScreenCols + (col - 1)]; }
  friend bool operator==(const Frame&, const Frame&) = default;
  // The same as ==, as one comparison of the bytes (a listing compares the frame before every
  // look at the keyboard).
  bool Same(const Frame& other) const {
    static_assert(sizeof(Cell) == 2);
    return std::memcmp(cells.data(), other.cells.data(), sizeof cells) == 0 &&
           cursor_row == other.cursor_row && cursor_col == other.cursor_col &&
           cursor_visible == other.cursor_visible && cursor_insert == other.cursor_insert;
  }
};

class Console {
 public:
  virtual ~Console() = default;

  // Brings the display up to date with `frame`: its cells, cursor position, visibility and shape.
  virtual void Present(const Frame& frame) = 0;

  // Waits for the next key and returns its code (platform/keys.h). Ctrl-Break arrives as
  // kCtrlBreak.
  virtual int ReadKey() = 0;

  // True when a key is waiting. The key stays waiting; when `key` is not null it receives its code.
  virtual bool KeyWaiting(int* key) = 0;

  // The speaker: a tone of `hz` for `hundredths` of a second.
  virtual void Beep(int hz, int hundredths) = 0;

  // Called for Ctrl-Break or Ctrl-Esc typed while the program's screen cannot be seen (a
  // terminal too small for it shows a notice instead). It should end the program as a quit from
  // the stop screen does. A console that passes its work to another passes this on too.
  virtual void SetQuitHandler(std::function<void()> handler) { on_quit_ = std::move(handler); }

 protected:
  // A key typed while the screen cannot be seen is never kept for later, where it would act on a
  // screen the user did not see: Ctrl-Break and Ctrl-Esc end the program through the quit
  // handler, every other key is dropped with a beep.
  void KeyWhileHidden(int key) {
    if ((key == kCtrlBreak || key == kCtrlEsc) && on_quit_) {
      on_quit_();
      return;
    }
    Beep(150, 16);
  }

 private:
  std::function<void()> on_quit_;
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_CONSOLE_H_
