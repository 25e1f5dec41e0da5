// Turns frames into the bytes that make a terminal show them (ECMA-48 / xterm sequences), keeping
// what the terminal shows so that each frame sends only the cells that changed.
//
// What the renderer writes, and nothing else:
//   ESC [ r ; c H       move to row r, column c (from 1)
//   ESC [ 0 ; f ; b m   colours: f = 30 + i (foreground 0-7) or 90 + i (8-15), b = 40 + i, where
//   ESC [ 0 ; f ; b ; 5 m   i = [0,4,2,6,1,5,3,7][PC colour mod 8]; "; 5" for attribute bit 7
//   ESC [ 2 J           erase the display (before a full repaint, in the terminal's default
//   colours) ESC [ 1 q / 5 q     cursor shape: block (overwrite) / bar (insert), blinking as on the
//   PC ESC [ ? 25 h / l    show / hide the cursor glyphs              each cell's code page 437
//   byte as the UTF-8 of its glyph; no byte of a cell
//                       ever reaches the terminal as a control character
#ifndef ROLLBOOK_PLATFORM_TERMINAL_RENDERER_H_
#define ROLLBOOK_PLATFORM_TERMINAL_RENDERER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace rollbook::platform {

// Puts the terminal into the program's modes: the alternate screen, no autowrap, the cursor
// hidden, the keyboard reporting modified keys (xterm modifyOtherKeys level 2, the kitty keyboard
// protocol with flag 1 "disambiguate") and the application keypad.
inline constexpr std::string_view kEnterTerminal =
    "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[>4;2m\x1b[>1u\x1b=";
// Undoes kEnterTerminal, most recent first, and leaves the default colours and cursor shape.
inline constexpr std::string_view kLeaveTerminal =
    "\x1b>\x1b[<u\x1b[>4;0m\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[?1049l";

// The SGR sequence for a PC attribute byte.
std::string SgrForAttribute(uint8_t attr);

class TerminalRenderer {
 public:
  // The bytes that take the terminal from what it shows to `frame`. The first frame, and the
  // first after Invalidate(), repaints everything. Empty when the terminal already shows `frame`.
  std::string Render(const Frame& frame);

  // Forgets what the terminal shows (after a resize, a resume, a notice, or other output).
  void Invalidate() { valid_ = false; }

  // Clears the terminal and shows `text` on its first line, cut to `cols` columns, with the
  // cursor hidden; the next Render repaints everything.
  // REQUIRES: `text` is printable ASCII.
  std::string Notice(std::string_view text, int cols);

 private:
  void MoveTo(int row, int col, std::string* out);
  void SetPen(uint8_t attr, std::string* out);

  Frame shown_;         // what the terminal shows, when valid_
  bool valid_ = false;  // false: the terminal's contents, pen and cursor are unknown
  int pen_ = -1;        // attribute of the terminal's current colours; -1 unknown
  int row_ = 0;         // where the terminal's cursor is; 0 unknown
  int col_ = 0;
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_TERMINAL_RENDERER_H_
