/*
 * Checks how ChooseTerminalSetup turns facts about the terminal and locale into a colour mode and
 * a glyph set, or into a refusal. Each test walks a table and copies every row into a fresh
 * TerminalFacts, so no row depends on the one before. An empty return means the terminal is
 * accepted and the setup is compared; a refusal is checked by its exact text.
 */
#include "platform/terminal_setup.h"

#include <gtest/gtest.h>

#include <string>

namespace rollbook::platform {
namespace {

constexpr ColourMode kTerm = ColourMode::kTerminal;
constexpr ColourMode kPc = ColourMode::kPc;
constexpr ColourMode kNone = ColourMode::kNone;

// A null pointer stands for a variable that is not set, "" for one set to nothing. The rows expect
// both to act alike for the setting and for NO_COLOR.
struct Case {
  const char* what;
  const char* setting;    // ROLLBOOK_COLOURS
  const char* no_color;   // NO_COLOR
  const char* colorterm;  // COLORTERM
  const char* term;       // TERM
  // Kept apart from `term` because TERM=screen alone can't tell tmux from GNU screen: with
  // COLORTERM=truecolor it gives kPc inside tmux and kTerm outside.
  bool tmux;
  ColourMode colours;
};

// The rows fix an order of precedence: a non-empty setting, then a non-empty NO_COLOR, then
// COLORTERM, which counts only as "truecolor" or "24bit" and not under GNU screen.
const Case kColourCases[] = {
    {"nothing said", nullptr, nullptr, nullptr, "xterm-256color", false, kTerm},
    {"a truecolor terminal", nullptr, nullptr, "truecolor", "xterm-256color", false, kPc},
    {"24bit", nullptr, nullptr, "24bit", "xterm-256color", false, kPc},
    {"empty setting", "", nullptr, "truecolor", "xterm", false, kPc},
    {"another COLORTERM", nullptr, nullptr, "yes", "xterm", false, kTerm},
    {"the setting wins", "terminal", nullptr, "truecolor", "xterm", false, kTerm},
    {"pc asked for", "pc", nullptr, nullptr, "xterm", false, kPc},
    // GNU screen passes COLORTERM on from the terminal it runs in, and shows no 24-bit colour.
    {"GNU screen from a truecolor terminal", nullptr, nullptr, "truecolor", "screen", false, kTerm},
    {"GNU screen, 256 colours", nullptr, nullptr, "truecolor", "screen.xterm-256color", false,
     kTerm},
    {"pc asked for in GNU screen", "pc", nullptr, "truecolor", "screen", false, kPc},
    {"tmux with TERM=screen", nullptr, nullptr, "truecolor", "screen", true, kPc},
    {"tmux-256color", nullptr, nullptr, "truecolor", "tmux-256color", true, kPc},
    // NO_COLOR, set and not empty: no colours, unless ROLLBOOK_COLOURS says otherwise.
    {"NO_COLOR", nullptr, "1", "truecolor", "xterm", false, kNone},
    {"NO_COLOR empty", nullptr, "", "truecolor", "xterm", false, kPc},
    {"NO_COLOR and a setting", "terminal", "1", nullptr, "xterm", false, kTerm},
};

TEST(TerminalSetup, ColoursFromTheEnvironment) {
  for (const Case& c : kColourCases) {
    TerminalFacts facts;
    facts.colour_setting = c.setting;
    facts.no_color = c.no_color;
    facts.colorterm = c.colorterm;
    facts.term = c.term;
    facts.in_tmux = c.tmux;
    facts.codeset = "UTF-8";
    TerminalSetup setup;
    EXPECT_EQ(ChooseTerminalSetup(facts, &setup), "") << c.what;
    EXPECT_EQ(setup.colours, c.colours) << c.what;
  }
}

TEST(TerminalSetup, Refusals) {
  struct Refusal {
    const char* setting;
    const char* term;
    const char* message;
  };
  // The setting is matched by case: "PC" is refused here, while "pc" is accepted above. The last
  // row leaves it unset, so only TERM can cause the refusal.
  const Refusal cases[] = {
      {"PC", "xterm", "ROLLBOOK_COLOURS: expected terminal or pc"},
      {"vga", "xterm", "ROLLBOOK_COLOURS: expected terminal or pc"},
      {nullptr, "dumb", "ROLLBOOK needs a terminal that can move its cursor, not TERM=dumb"},
  };
  for (const Refusal& c : cases) {
    TerminalFacts facts;
    facts.colour_setting = c.setting;
    facts.term = c.term;
    facts.codeset = "UTF-8";
    TerminalSetup setup;
    EXPECT_EQ(ChooseTerminalSetup(facts, &setup), c.message) << c.term;
  }
}

TEST(TerminalSetup, GlyphsFollowTheLocalesCharacterSet) {
  struct Locale {
    const char* codeset;
    const char* name;
    Glyphs glyphs;
  };
  // Both spellings, "UTF-8" and "utf8", must be recognised, in the codeset as well as at the end
  // of a locale name.
  const Locale cases[] = {
      {"UTF-8", "C.UTF-8", Glyphs::kUtf8},
      {"utf8", "", Glyphs::kUtf8},
      {"ANSI_X3.4-1968", "C", Glyphs::kAscii},  // LC_ALL=C: an 8-bit terminal
      {"ANSI_X3.4-1968", "", Glyphs::kAscii},   // no locale set
      {"ISO-8859-1", "de_DE", Glyphs::kAscii},
      {"ISO-8859-15", "de_DE.UTF-8", Glyphs::kAscii},  // the codeset, not the name, holds
      // A locale that is not installed: its name tells.
      {"", "en_US.UTF-8", Glyphs::kUtf8},
      {"", "de_DE.utf8", Glyphs::kUtf8},
      {"", "de_DE.ISO-8859-1", Glyphs::kAscii},
      {"", "", Glyphs::kAscii},
  };
  for (const Locale& c : cases) {
    TerminalFacts facts;
    // A terminal that is not refused, so the result depends on the locale alone.
    facts.term = "xterm";
    facts.codeset = c.codeset;
    facts.locale_name = c.name;
    TerminalSetup setup;
    EXPECT_EQ(ChooseTerminalSetup(facts, &setup), "") << c.codeset << " " << c.name;
    // Several rows share a codeset, so the name is printed too.
    EXPECT_EQ(setup.glyphs, c.glyphs) << c.codeset << " " << c.name;
  }
}

}  // namespace
}  // namespace rollbook::platform
