// Turns frames into the bytes that make a terminal show them (ECMA-48 / xterm sequences), keeping
// what the terminal shows so that each frame sends only the cells that changed.
//
// What the renderer writes, and nothing else:
//   ESC [ r ; c H          move to row r, column c (from 1)
//   ESC [ 0 ; f ; b m      colours of the terminal's palette: f = 30 + i (foreground 0-7) or
//                          90 + i (8-15), b = 40 + i, i = [0,4,2,6,1,5,3,7][PC colour mod 8]
//   ESC [ 0 ; 38 ; 2 ; r ; g ; b ; 48 ; 2 ; r ; g ; b m
//                          the PC colours themselves (24-bit terminals): the VGA palette's values
//   ESC [ 0 [; 7] [; 1] m  no colours: reverse and bold as ColourMode::kNone says
//   ... ; 5 m              any form, for attribute bit 7 (blink)
//   ESC [ 2 J              erase the display (before a full repaint, in the terminal's default
//                          colours)
//   ESC [ 1 SP q / 5 SP q  cursor shape: block (overwrite) / bar (insert), blinking as on the PC
//   ESC [ ? 25 h / l       show / hide the cursor
//   glyphs                 each cell's code page 437 byte as the UTF-8 of its glyph, or as its
//                          ASCII substitute; no byte of a cell ever reaches the terminal as a
//                          control character
#ifndef ROLLBOOK_PLATFORM_TERMINAL_RENDERER_H_
#define ROLLBOOK_PLATFORM_TERMINAL_RENDERER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace rollbook::platform {

// How colours reach the terminal: as the numbers of its own sixteen-colour palette, which its
// theme may have changed; as the PC's colours themselves in 24-bit form; or not at all (NO_COLOR):
// the terminal's default colours, reversed where the PC's background is lighter than blue (the
// bar, the fields, a lit menu item: the screens themselves stand on black or blue), bold where the
// PC's foreground is a bright colour.
enum class ColourMode { kTerminal, kPc, kNone };

// How code page 437's glyphs reach the terminal: in UTF-8, or as ASCII substitutes for a
// terminal of another character set (Cp437ToAscii).
enum class Glyphs { kUtf8, kAscii };

// Puts the terminal into the program's modes: the alternate screen, no autowrap, the cursor
// hidden, the keyboard reporting modified keys (xterm modifyOtherKeys level 2, the kitty keyboard
// protocol with flag 1 "disambiguate"). The keypad stays in its normal mode: in the application
// keypad urxvt and mlterm send the digits of Ins and Del (Num Lock off) in place of those keys.
inline constexpr std::string_view kEnterTerminal = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[>4;2m\x1b[>1u";
// Asks the terminal for its cursor style (DECRQSS SP q; not every terminal answers) and for its
// device attributes (CSI c; every terminal answers), so that the second answer tells that the
// first will not come.
inline constexpr std::string_view kQueryTerminal = "\x1bP$q q\x1b\\\x1b[c";

// Undoes kEnterTerminal, most recent first: the kitty flags popped off their stack,
// modifyOtherKeys back to the terminal's configured value, the cursor shape `cursor_style` (what
// the terminal reported, 0-9; -1 unknown: 0, the terminal's default), the cursor shown, autowrap,
// and the normal screen. Before leaving the alternate screen it is cleared in the default colours
// with the cursor at home: where the terminal has no alternate screen, that is the screen the
// shell goes on with. Writes at most kLeaveTerminalMax bytes to `out` and returns their number;
// safe in a signal handler.
inline constexpr size_t kLeaveTerminalMax = 64;
size_t LeaveTerminal(int cursor_style, char* out);
std::string LeaveTerminal(int cursor_style);

// The SGR sequence for a PC attribute byte.
std::string SgrForAttribute(uint8_t attr, ColourMode mode = ColourMode::kTerminal);

class TerminalRenderer {
 public:
  explicit TerminalRenderer(ColourMode mode = ColourMode::kTerminal, Glyphs glyphs = Glyphs::kUtf8)
      : mode_(mode), glyphs_(glyphs) {}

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

  ColourMode mode_;
  Glyphs glyphs_;
  Frame shown_;         // what the terminal shows, when valid_
  bool valid_ = false;  // false: the terminal's contents, pen and cursor are unknown
  int pen_ = -1;        // attribute of the terminal's current colours; -1 unknown
  int row_ = 0;         // where the terminal's cursor is; 0 unknown
  int col_ = 0;
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_TERMINAL_RENDERER_H_
