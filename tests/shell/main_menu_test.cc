// The main menu over a headless terminal, with stand-ins for the procedures it calls.
#include "shell/main_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/testing/fixed_clock.h"
#include "tests/support/test_program.h"

namespace rollbook {
namespace {

using namespace platform;  // key codes

// What the stand-ins saw, kept where a procedure keeps its variables.
struct CallLog {
  std::vector<std::string> calls;
};

// Indexed by the StandIn template argument, so the position is the menu item's number less one:
// item 3 is kCalled[2], RPT_LNAME.
constexpr const char* kCalled[] = {"SHO_LNAME", "SHO_FNAME", "RPT_LNAME", "RPT_FNAME",
                                   "SHORT_PHONE"};

// A called procedure: draws its own screen over the menu, lets the clock move on a quarter of an
// hour, and (SHORT_PHONE) reads a key before it returns.
template <int I>
void StandIn(Program& p) {
  // Stored under the type CallLog in the program itself, which is how calls() in the fixture finds
  // the same log after the run.
  p.LocalsOf<CallLog>().calls.push_back(kCalled[I]);
  screen::Window win = p.screen.OPEN_SCREEN(1, 1, 25, 80, 0x07);
  p.screen.WRITE_TEXT(8, 32, "inside the called procedure");
  // The cast holds only while the test program's clock is a FixedClock. The time is set, not
  // advanced, so a second call leaves it at 14:45.
  static_cast<FixedClock*>(p.os.clock)->Set(DateTime{2026, 3, 5, 14, 45, 0, 0});
  if (I == 4) p.screen.ASK();
}

constexpr ProcedureEntry kTable[] = {
    {"MAIN", MAIN},
    {"SHO_LNAME", StandIn<0>},
    {"SHO_FNAME", StandIn<1>},
    {"RPT_LNAME", StandIn<2>},
    {"RPT_FNAME", StandIn<3>},
    {"SHORT_PHONE", StandIn<4>},
};

class MainMenuTest : public ::testing::Test {
 protected:
  std::vector<std::string>& calls() { return t.program.LocalsOf<CallLog>().calls; }
  // The text of the presented screen at a row, from a column.
  std::string Shown(int row, int col, int width) {
    // Rows and columns count from 1 but the string from 0: column 72 with width 7 takes offsets 71
    // to 77.
    return t.term.RowText(row).substr(static_cast<size_t>(col - 1), static_cast<size_t>(width));
  }

  testing::TestProgram t{kTable};
};

struct Spot {
  int row, col;
  const char* text;
  uint8_t attr;  // of every character of the text
};

// The terminal keeps the last frame presented, so the menu can still be read there after Esc has
// ended the run.
TEST_F(MainMenuTest, FirstDisplay) {
  t.term.Press(kEsc);
  t.Run("MAIN");
  const Spot spots[] = {
      {1, 1, "\xC9\xCD\xCD", 0x1F},
      {1, 79, "\xCD\xBB", 0x1F},
      {2, 1, "\xBA", 0x1F},
      {2, 35, "Tidy Rollbook", 0x1E},
      {2, 79, " \xBA", 0x1F},
      {3, 2, " ", 0x1B},
      {3, 26, "  Your Personal Address Book  ", 0x1B},
      {3, 79, " ", 0x1B},
      {4, 2, " ", 0x1B},
      {5, 1, "\xCC", 0x1F},
      {5, 2, "\xCD\xCD", 0x1B},
      {5, 78, "\xCD", 0x1B},
      {5, 79, "\xCD\xB9", 0x1F},
      {6, 3, "March 5, 2026        ", 0x17},
      {6, 72, " 2:30PM", 0x17},
      {7, 29, "Enter, Edit and View in:", 0x1F},
      {8, 32, "1. LAST NAME ORDER", 0x4E},  // the highlight
      {9, 32, "2. FIRST NAME ORDER", 0x1B},
      {11, 28, "Print Complete Rollbook:", 0x1F},
      {12, 32, "3. LAST NAME ORDER", 0x1B},
      {13, 32, "4. FIRST NAME ORDER", 0x1B},
      {15, 29, "Print Phone Numbers only:", 0x1F},
      {16, 32, "5. FIRST NAME ORDER", 0x1B},
      {17, 40, "OR", 0x1F},
      {18, 39, "Quit", 0x1B},
      {21, 4, " ", 0x17},
      {21, 5, " ", 0x1F},
      {21, 22, " ", 0x1F},
      {21, 23, " ", 0x17},
      {23, 10, "  Rollbook Desk, 414 Lantern Row, Brookhaven, Ontario  Z9Z 9Z9 ", 0x17},
      {24, 38, "Thanks!", 0x17},
      {24, 80, "\xBA", 0x1F},
      {25, 1, "\xC8\xCD", 0x1F},
      {25, 80, "\xBC", 0x1F},
  };
  for (const auto& s : spots) {
    // One byte is one screen cell, so the string's size is also the width to compare and the
    // number of attributes to check.
    std::string text = s.text;
    EXPECT_EQ(Shown(s.row, s.col, static_cast<int>(text.size())), text) << s.row << "," << s.col;
    for (int i = 0; i < static_cast<int>(text.size()); ++i)
      EXPECT_EQ(t.term.Attr(s.row, s.col + i), s.attr) << s.row << "," << s.col + i;
  }
  EXPECT_FALSE(t.term.frame().cursor_visible);
}

struct Ending {
  const char* name;
  std::vector<int> keys;
};

// All five endings run on one program, so each must also leave things fit for the next. The letter
// q only moves the highlight; Enter then chooses. Up from the first item wraps round to Quit.
TEST_F(MainMenuTest, EscCtrlEscAndQuitEndItLeavingTheScreenBeneath) {
  const Ending endings[] = {
      {"Esc", {kEsc}},
      {"Ctrl-Esc", {kDown, kCtrlEsc}},
      {"Quit", {kEnd, kEnter}},
      {"Quit by letter", {'q', kEnter}},
      {"Ctrl-Enter on Quit", {kUp, kCtrlEnter}},
  };
  // Taken before the first run, as the state that each ending has to restore.
  const Frame blank = t.screen.frame();
  for (const auto& e : endings) {
    for (int key : e.keys) t.term.Press(key);
    t.Run("MAIN");
    EXPECT_EQ(t.term.keys_left(), 0u) << e.name;
    EXPECT_EQ(t.screen.frame(), blank) << e.name;
    EXPECT_EQ(t.screen.window_count(), 0) << e.name;
  }
  EXPECT_TRUE(calls().empty());
}

TEST_F(MainMenuTest, ChoiceReturnsToItsHighlightWithTheTimeRefreshed) {
  t.term.Press(kDown);
  t.term.Press(kDown);
  t.term.Press(kEnter);
  t.term.Press(kCtrlEsc);
  t.Run("MAIN");
  EXPECT_EQ(calls(), std::vector<std::string>{"RPT_LNAME"});
  EXPECT_EQ(t.term.Attr(12, 32), 0x4E);
  EXPECT_EQ(t.term.Attr(8, 32), 0x1B);
  EXPECT_EQ(Shown(8, 32, 18), "1. LAST NAME ORDER");  // the called screen is gone
  EXPECT_EQ(Shown(6, 72, 7), " 2:45PM");
}

TEST_F(MainMenuTest, EveryItemCallsItsProcedure) {
  // The digit only moves the highlight, and Enter makes the call, so each item takes two keys.
  for (char item : std::string("12345")) {
    t.term.Type(std::string(1, item));
    t.term.Press(kEnter);
  }
  t.term.Press(kEsc);  // read by SHORT_PHONE: it plays no part in the menu
  t.term.Press(kEsc);
  t.Run("MAIN");
  // The braces hold two pointers, which select the vector's range constructor: all five names in
  // order, not a list of two strings.
  EXPECT_EQ(calls(), (std::vector<std::string>{kCalled, kCalled + 5}));
  EXPECT_EQ(t.term.keys_left(), 0u);
}

// The text has 19 characters from column 32, so column 50 is its last. Both ends are checked
// because this item's highlight differs from the 0x4E of the others.
TEST_F(MainMenuTest, ItemFiveIsHighlightedBlueOnCyan) {
  t.term.Type("5");
  t.term.Press(kEsc);
  t.Run("MAIN");
  EXPECT_EQ(t.term.Attr(16, 32), 0x31);
  EXPECT_EQ(t.term.Attr(16, 50), 0x31);
}

TEST_F(MainMenuTest, CtrlEnterChoosesTheHighlightedItem) {
  t.term.Press(kDown);
  t.term.Press(kCtrlEnter);
  t.term.Press(kCtrlEsc);
  t.Run("MAIN");
  EXPECT_EQ(calls(), std::vector<std::string>{"SHO_FNAME"});
  EXPECT_EQ(t.term.Attr(9, 32), 0x4E);
}

// Up then Down must end on item 1 again, which the call to SHO_LNAME proves.
TEST_F(MainMenuTest, WrapsFromTheLastItemToTheFirst) {
  t.term.Press(kUp);  // from item 1 to "Quit"
  t.term.Press(kDown);
  t.term.Press(kEnter);
  t.term.Press(kCtrlEsc);
  t.Run("MAIN");
  EXPECT_EQ(calls(), std::vector<std::string>{"SHO_LNAME"});
}

// The first run ends with the highlight on item 4, row 13; the second, on the same program, must
// not remember it.
TEST_F(MainMenuTest, EachRunStartsOnTheFirstItem) {
  t.term.Type("4");
  t.term.Press(kEnter);
  t.term.Press(kCtrlEsc);
  t.Run("MAIN");
  t.term.Press(kEsc);
  t.Run("MAIN");
  EXPECT_EQ(t.term.Attr(8, 32), 0x4E);
  EXPECT_EQ(t.term.Attr(13, 32), 0x1B);
}

}  // namespace
}  // namespace rollbook
