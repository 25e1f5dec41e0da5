#include "shell/stop_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/process.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/headless_console.h"
#include "platform/testing/test_process.h"
#include "screen/screen.h"

namespace rollbook {
namespace {

using platform::HeadlessConsole;
using platform::ProgramExit;

struct StopCase {
  const char* text;
  bool quoted;
  const char* line;
};
constexpr StopCase kStopLines[] = {
    {"Cannot Open ADDRES - Error: FILE NOT FOUND", true,
     "'Cannot Open ADDRES - Error: FILE NOT FOUND'"},
    // 56 characters with the apostrophes: the opening one and the first 45 of the text remain.
    {"Cannot Open ADDRES - Error: INVALID MEMORY BLOCK ADDRESS", true,
     "'Cannot Open ADDRES - Error: INVALID MEMORY BL"},
    {"Ctrl-Break", false, "Ctrl-Break"},
    {"  Error:  ", false, "Error:"},
    {"", true, "''"},
    // Exactly 46 with the apostrophes: nothing is cut.
    {"Cannot Open ADDRES - Error: ACCESS DENIED   ", true,
     "'Cannot Open ADDRES - Error: ACCESS DENIED   '"},
    // The cut falls among blanks: they are stripped.
    {"Cannot Open ADDRES - Error: ACCESS DENIED          X", true,
     "'Cannot Open ADDRES - Error: ACCESS DENIED"},
};

TEST(StopLine, QuotesCutsAndStrips) {
  for (const StopCase& c : kStopLines) {
    EXPECT_EQ(StopLine(c.text, c.quoted), c.line) << c.text;
  }
}

class StopScreenTest : public testing::Test {
 protected:
  StopScreenTest() : clock_({2026, 3, 5, 10, 7}), screen_(term_, clock_), stop_(screen_, process_) {
    // Something of the program's own beneath the box, in several colours, with the cursor shown.
    screen_.FORCE_COLOURS(14, 1);
    screen_.CLEAR_AREA();
    screen_.FORCE_COLOURS();
    screen_.SetColour(0x1E);
    for (int row = 1; row <= 25; ++row) {
      screen_.WRITE_TEXT(row, 1, std::string(80, static_cast<char>('A' + row % 26)));
    }
    screen_.Paint(12, 20, 3, 10, 0x70);
    screen_.PLACE_CURSOR(13, 40);
    screen_.Present();
    before_ = screen_.frame();
  }

  std::string Row(int row, int col, int n) { return term_.RowText(row).substr(col - 1, n); }

  HeadlessConsole term_;
  platform::FixedClock clock_;
  platform::TestProcess process_;
  screen::Screen screen_;
  StopScreenDisplay stop_;
  platform::Frame before_;
};

TEST_F(StopScreenTest, DrawsTheBoxAndRestoresTheScreenOnEnter) {
  term_.Type("x");  // a letter: beeps, changes nothing
  term_.Press(platform::kEnter);
  int presents = term_.presents();
  stop_.SHOW_STOP("Cannot Open ADDRES - Error: FILE NOT FOUND");

  EXPECT_EQ(term_.beeps(), 1);
  // The screen as it was, cell for cell, with its cursor.
  EXPECT_EQ(screen_.frame(), before_);
  EXPECT_EQ(term_.frame(), before_);
  EXPECT_GT(term_.presents(), presents);
}

TEST_F(StopScreenTest, BoxLayout) {
  // No key scripted: the wait gives up with the box on display.
  EXPECT_THROW(stop_.SHOW_STOP("Cannot Open ADDRES - Error: FILE NOT FOUND"),
               platform::ScriptExhausted);
  const platform::Frame& shown = term_.frame();

  EXPECT_EQ(shown.at(10, 16).ch, 0xC9);
  EXPECT_EQ(shown.at(10, 65).ch, 0xBB);
  EXPECT_EQ(shown.at(16, 16).ch, 0xC8);
  EXPECT_EQ(shown.at(16, 65).ch, 0xBC);
  EXPECT_EQ(shown.at(10, 40).ch, 0xCD);
  EXPECT_EQ(shown.at(13, 16).ch, 0xBA);
  EXPECT_EQ(shown.at(10, 16).attr, 0x4F);
  EXPECT_EQ(shown.at(14, 40).attr, 0x4F);
  EXPECT_EQ(Row(14, 17, 48), std::string(48, ' '));
  // Shadow: one column right, one row below, darkened over the characters beneath; the corners
  // it skips stay as they were.
  EXPECT_EQ(shown.at(11, 66).attr, 0x08);
  EXPECT_EQ(shown.at(17, 66).attr, 0x08);
  EXPECT_EQ(shown.at(17, 17).attr, 0x08);
  EXPECT_EQ(shown.at(17, 17).ch, before_.at(17, 17).ch);
  EXPECT_EQ(shown.at(10, 66), before_.at(10, 66));
  EXPECT_EQ(shown.at(17, 16), before_.at(17, 16));

  EXPECT_EQ(Row(11, 33, 17), "Program Stop  1.0");
  EXPECT_EQ(Row(13, 17, 46), "  'Cannot Open ADDRES - Error: FILE NOT FOUND'");
  EXPECT_EQ(Row(15, 19, 44), "Press Esc to quit program, Enter to continue");
  EXPECT_FALSE(shown.cursor_visible);
}

TEST_F(StopScreenTest, LongMessageShowsOpeningApostropheOnly) {
  EXPECT_THROW(stop_.SHOW_STOP("Cannot Open ADDRES - Error: INVALID MEMORY BLOCK ADDRESS"),
               platform::ScriptExhausted);
  // 46 characters from column 18: the opening apostrophe, 45 of the text, no closing one.
  EXPECT_EQ(Row(13, 17, 48), " 'Cannot Open ADDRES - Error: INVALID MEMORY BL ");
}

TEST_F(StopScreenTest, QuitKeysEndTheProgramWithCodeZero) {
  for (int key : {platform::kEsc, platform::kCtrlEsc, platform::kCtrlQ}) {
    term_.Press(key);
    try {
      stop_.SHOW_STOP("Error: RECORD NOT FOUND");
      ADD_FAILURE() << "key " << key << " returned";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.code, 0) << key;
    }
    EXPECT_EQ(screen_.frame(), before_) << key;
    EXPECT_EQ(term_.keys_left(), 0u);
  }
}

TEST_F(StopScreenTest, ContinueKeysIncludeTheScreensTrapKeys) {
  screen_.TRAP_KEY(platform::kCtrlPgDn);
  for (int key : {platform::kEnter, platform::kCtrlEnter, platform::kCtrlPgDn}) {
    term_.Press(key);
    stop_.SHOW_STOP("Error: RECORD NOT FOUND");
    EXPECT_EQ(screen_.frame(), before_) << key;
  }
  // Not trapped: beeps.
  term_.Press(platform::kPgDn);
  term_.Press(platform::kEnter);
  stop_.SHOW_STOP("Error: RECORD NOT FOUND");
  EXPECT_EQ(term_.beeps(), 1);
}

TEST_F(StopScreenTest, CtrlBreakOnTheBoxEndsAtOnce) {
  term_.Press(platform::kCtrlBreak);
  try {
    stop_.ShowBreak();
    ADD_FAILURE() << "returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_EQ(stop_.ending_error(), 70);
  // At once: the box is still on display.
  EXPECT_EQ(term_.RowText(13).substr(35, 10), "Ctrl-Break");
}

TEST_F(StopScreenTest, CtrlBreakWhileWaitingForAKeyShowsTheStopScreen) {
  screen_.set_break_handler([this] { stop_.ShowBreak(); });
  term_.Press(platform::kCtrlBreak);
  term_.Press(platform::kEnter);  // continue on the stop screen
  term_.Type("q");
  EXPECT_EQ(screen_.ReadKey(), 'q');
  EXPECT_EQ(screen_.frame(), before_);
}

}  // namespace
}  // namespace rollbook
