// How the screen reaches the terminal, chosen once at the start from what the environment and the
// locale say about it: the colours, the character set, or a refusal.
//
//   ROLLBOOK_COLOURS  "pc" or "terminal": that colour mode, whatever else is set. Any other
//                     non-empty value is refused.
//   NO_COLOR          set and not empty (and ROLLBOOK_COLOURS unset or empty): no colours, the
//                     terminal's own with reverse and bold where the screen needs them
//   COLORTERM         "truecolor" or "24bit": the PC's colours in 24-bit form; but not under GNU
//                     screen (TERM screen*, not inside tmux), which passes COLORTERM on from the
//                     terminal it runs in and cannot show 24-bit colours itself
//   TERM              "dumb": refused, such a terminal cannot move its cursor
//   the locale        LC_ALL, LC_CTYPE, LANG as the C library reads them: a UTF-8 character set
//                     gets code page 437's glyphs in UTF-8; any other gets ASCII substitutes
//                     (box lines as + - | =, accented letters without their accents), so that no
//                     byte the terminal takes for a control is ever sent
#ifndef ROLLBOOK_PLATFORM_TERMINAL_SETUP_H_
#define ROLLBOOK_PLATFORM_TERMINAL_SETUP_H_

#include <string>

#include "platform/terminal_renderer.h"

namespace rollbook::platform {

inline constexpr const char* kColourSettingName = "ROLLBOOK_COLOURS";

// What the start knows of the terminal. A null pointer is a variable that is not set.
struct TerminalFacts {
  const char* colour_setting = nullptr;  // ROLLBOOK_COLOURS
  const char* no_color = nullptr;        // NO_COLOR
  const char* colorterm = nullptr;       // COLORTERM
  const char* term = nullptr;            // TERM
  bool in_tmux = false;                  // TMUX is set
  // The locale's character set (nl_langinfo(CODESET)); empty when the locale the environment
  // names is not installed, and then `locale_name` (the first of LC_ALL, LC_CTYPE, LANG that is
  // set and not empty) tells.
  std::string codeset;
  std::string locale_name;
};

struct TerminalSetup {
  ColourMode colours = ColourMode::kTerminal;
  Glyphs glyphs = Glyphs::kUtf8;
};

// The setup for `facts`. Returns "" and fills `setup`, or returns the message that refuses the
// start (the caller writes it and ends with status 255 before taking over the terminal).
std::string ChooseTerminalSetup(const TerminalFacts& facts, TerminalSetup* setup);

// The facts of this process: its environment and its locale.
TerminalFacts ReadTerminalFacts();

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_TERMINAL_SETUP_H_
