/*
 * These tests drive a Screen on a headless console and check windows, colours, text placement,
 * scrolling and key reading. Drawing changes only the screen's own frame, which most tests read
 * directly; the console gets a copy when the frame is presented, and the key tests count those
 * presents. Windows form a stack: each puts back what it covered when it closes, and positions
 * count from 1 inside the top one. Each test starts with a fresh screen, so no window, forced
 * colour or key carries over.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "platform/day_number.h"
#include "tests/screen/screen_fixture.h"

namespace rollbook::screen {
namespace {

using platform::Frame;

// Every cell different, so that a misplaced restore shows.
void FillPattern(Frame& frame) {
  // One step right or down changes both the letter and the attribute, so a restore off by one
  // shows: row 1, column 1 holds 'I' and 2, while row 2, column 1 holds 'P' and 3.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      frame.at(r, c) = {static_cast<uint8_t>('A' + (r * 7 + c) % 26),
                        static_cast<uint8_t>((r + c) % 256)};
  // The cursor's place and visibility are part of the frame, so a copy of the frame carries them
  // along with the cells.
  frame.cursor_row = 4;
  frame.cursor_col = 9;
  frame.cursor_visible = true;
}

TEST_F(ScreenTest, WindowsRestoreCellForCellMostRecentFirst) {
  FillPattern(scr.frame());
  // This must be a copy, not a reference, since the windows below draw into the same frame.
  const Frame original = scr.frame();

  Window outer = scr.OPEN_SCREEN(2, 14, 23, 55, 0x07);
  EXPECT_EQ(scr.frame().at(2, 14), (platform::Cell{' ', 0x07}));
  // The last cell of the window: row 2 + 23 - 1 = 24, column 14 + 55 - 1 = 68.
  EXPECT_EQ(scr.frame().at(24, 68), (platform::Cell{' ', 0x07}));
  EXPECT_EQ(scr.frame().at(2, 13), original.at(2, 13));  // outside is untouched
  scr.WRITE_TEXT(1, 1, "outer");
  scr.PLACE_CURSOR();
  const Frame with_outer = scr.frame();

  Window inner = scr.OPEN_SCREEN(10, 1, 5, 80, 0x1F);
  // From column 70 of an 80-column window 11 characters fit, which is "inner text " with its
  // blank.
  scr.WRITE_TEXT(1, 70, "inner text runs past the edge");
  EXPECT_EQ(Text(10, 70, 11), "inner text ");
  EXPECT_EQ(scr.frame().at(11, 1).ch, ' ');  // clipped, not wrapped

  // The inner window goes first and must bring back the outer one with its text, not the pattern
  // beneath both.
  inner.Close();
  EXPECT_EQ(scr.frame(), with_outer);
  EXPECT_FALSE(inner.is_open());
  outer.Close();
  EXPECT_EQ(scr.frame(), original);
}

TEST_F(ScreenTest, ClosingAWindowClosesTheOnesOpenedAfterIt) {
  FillPattern(scr.frame());
  const Frame original = scr.frame();
  Window a = scr.OPEN_SCREEN(1, 1, 25, 80, 0x1F);
  Window b = scr.OPEN_SCREEN(5, 5, 5, 5, 0x70);
  {
    // The handle closes its window when it goes out of scope, so the count falls from 3 to 2
    // without a call to Close.
    Window c = scr.OPEN_SCREEN(6, 6, 2, 2, 0x4E);
    EXPECT_EQ(scr.window_count(), 3);
  }  // a procedure's RETURN
  EXPECT_EQ(scr.window_count(), 2);
  // Closing the bottom window takes `b` along, and the handle of `b` has to know it, or its own
  // Close would restore an old picture over the frame.
  a.Close();
  EXPECT_EQ(scr.frame(), original);
  EXPECT_FALSE(b.is_open());
  b.Close();  // already closed with `a`: nothing happens
  EXPECT_EQ(scr.frame(), original);
  EXPECT_EQ(scr.window_count(), 0);
}

TEST_F(ScreenTest, PositionsAreRelativeToTheTopWindow) {
  Window w = scr.OPEN_SCREEN(2, 14, 23, 55, 0x07);
  EXPECT_EQ(scr.rows(), 23);
  EXPECT_EQ(scr.cols(), 55);
  scr.WRITE_TEXT(5, 6, "Last Name");
  // Window row 5, column 6 is screen row 2 + 5 - 1 = 6 and column 14 + 6 - 1 = 19.
  EXPECT_EQ(Text(6, 19, 9), "Last Name");
  scr.PLACE_CURSOR(3, 14);
  EXPECT_EQ(scr.frame().cursor_row, 4);
  EXPECT_EQ(scr.frame().cursor_col, 27);
  EXPECT_TRUE(scr.frame().cursor_visible);
  // Without a position, the call hides the cursor.
  scr.PLACE_CURSOR();
  EXPECT_FALSE(scr.frame().cursor_visible);
}

struct ForceCase {
  int fg, bg;
  uint8_t attr;
};
// The attribute is background * 16 + foreground. A foreground of 16 or more stands for that colour
// less 16 with the top bit set: 20 on 1 gives 4 + 16 + 128 = 0x94.
constexpr ForceCase kForce[] = {{7, 0, 0x07},  {0, 7, 0x70},      {15, 1, 0x1F},
                                {14, 4, 0x4E}, {16 + 4, 1, 0x94}, {31, 0, 0x8F}};

TEST_F(ScreenTest, ForceColoursFormula) {
  for (const auto& c : kForce) {
    scr.FORCE_COLOURS(c.fg, c.bg);
    EXPECT_EQ(scr.forced_colour(), c.attr) << c.fg << "," << c.bg;
  }
  scr.FORCE_COLOURS();
  EXPECT_EQ(scr.forced_colour(), std::nullopt);
}

TEST_F(ScreenTest, OverrideReplacesColoursOfWindowsTextsAndAreas) {
  // The override must replace colours as cells are drawn, without touching the window's own
  // colour, or there would be nothing to go back to once it is lifted.
  scr.FORCE_COLOURS(0, 7);
  Window w = scr.OPEN_SCREEN(1, 1, 25, 80, 0x1F);
  EXPECT_EQ(AttrAt(1, 1), 0x70);
  EXPECT_EQ(AttrAt(25, 80), 0x70);
  EXPECT_EQ(scr.colour(), 0x1F);  // the window keeps its own colour underneath
  scr.Paint(2, 2, 1, 10, 0x1E);
  scr.WriteAt(3, 3, "x", 0x4E);
  EXPECT_EQ(AttrAt(2, 2), 0x70);
  EXPECT_EQ(AttrAt(3, 3), 0x70);
  scr.FORCE_COLOURS();
  scr.WRITE_TEXT(4, 1, "own");
  scr.CLEAR_AREA(5, 1, 1, 80);
  EXPECT_EQ(AttrAt(4, 1), 0x1F);
  EXPECT_EQ(AttrAt(5, 80), 0x1F);
}

TEST_F(ScreenTest, StaticTextTakesTheColourUnderItsFirstCharacter) {
  Window w = scr.OPEN_SCREEN(1, 1, 25, 80, 0x1F);
  // The painted area covers columns 2 to 78, so the last letter of "Tidy", in column 79, lies
  // outside it and shows that the first letter's colour is used for the whole text.
  scr.Paint(2, 2, 1, 77, 0x1E);
  scr.WriteAt(2, 76, "Tidy", std::nullopt);  // runs from the painted area into plain window
  EXPECT_EQ(AttrAt(2, 76), 0x1E);
  EXPECT_EQ(AttrAt(2, 79), 0x1E);
  EXPECT_EQ(AttrAt(2, 80), 0x1F);  // past the text
}

TEST_F(ScreenTest, BoxKeepsTheColoursUnderItsLines) {
  Window w = scr.OPEN_SCREEN(1, 1, 25, 80, 0x1F);
  scr.Paint(5, 2, 1, 77, 0x1B);
  scr.Box(1, 1, 25, 80, std::nullopt);
  // The bytes are the double-line box characters of code page 437.
  EXPECT_EQ(Text(1, 1, 3), "\xC9\xCD\xCD");
  EXPECT_EQ(scr.frame().at(1, 80).ch, 0xBB);
  EXPECT_EQ(scr.frame().at(25, 1).ch, 0xC8);
  EXPECT_EQ(scr.frame().at(25, 80).ch, 0xBC);
  EXPECT_EQ(scr.frame().at(12, 80).ch, 0xBA);
  EXPECT_EQ(scr.frame().at(12, 40).ch, ' ');
  EXPECT_EQ(AttrAt(1, 40), 0x1F);
}

TEST_F(ScreenTest, ScrollAreaBothWays) {
  for (int r = 1; r <= 5; ++r) scr.WRITE_TEXT(r, 1, std::string(1, static_cast<char>('0' + r)));
  // A positive count moves text up and a negative one down; the rows left free are blanked. Here
  // 3, 4 and 5 move to the top, and the next call moves them down one row.
  scr.SCROLL_AREA(1, 1, 5, 1, 2);
  EXPECT_EQ(Text(1, 1, 1) + Text(2, 1, 1) + Text(3, 1, 1) + Text(4, 1, 1) + Text(5, 1, 1), "345  ");
  scr.SCROLL_AREA(1, 1, 5, 1, -1);
  EXPECT_EQ(Text(1, 1, 1) + Text(2, 1, 1) + Text(3, 1, 1) + Text(4, 1, 1) + Text(5, 1, 1), " 345 ");
  scr.SCROLL_AREA(1, 1, 5, 1, 9);  // more than the height: all blank
  EXPECT_EQ(Text(2, 1, 1), " ");
}

struct CentreCase {
  const char* text;
  int width;
  const char* out;
};
// The blanks in front are (width - length + 1) / 2, so an odd one goes to the left. Text that is
// too long loses its end.
constexpr CentreCase kCentre[] = {
    {"OPENING FILE: ADDRES", 26, "   OPENING FILE: ADDRES   "},
    {"  abc ", 6, "  abc "},  // trimmed, then (6 - 3 + 1) / 2 = 2 in front
    {"Record will be Added", 30, "     Record will be Added     "},
    {"", 4, "    "},
    {"toolong", 4, "tool"},
};

TEST(CentreText, Table) {
  for (const auto& c : kCentre) EXPECT_EQ(CENTRE_TEXT(c.text, c.width), c.out) << c.text;
  // The text has 31 characters, so (80 - 31 + 1) / 2 = 25 blanks come first; find counts from 0.
  EXPECT_EQ(CENTRE_TEXT("REBUILDING KEY FILES FOR ADDRES", 80).find('R'), 25u);
}

TEST_F(ScreenTest, CtrlBreakGoesToTheHandlerAndTheWaitGoesOn) {
  int breaks = 0;
  scr.set_break_handler([&] { ++breaks; });
  term.Press(platform::kCtrlBreak);
  term.Type("q");
  // One ReadKey call deals with both keys: the break runs the handler and is neither returned nor
  // kept as the last key.
  EXPECT_EQ(scr.ReadKey(), 'q');
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(scr.LAST_KEY(), 'q');
  EXPECT_GE(term.presents(), 1);
}

// A listing looks at the keyboard after every line it prints: the frame goes to the console
// again only when something changed it.
TEST_F(ScreenTest, KeyWaitingPresentsOnlyAChangedFrame) {
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  // Each entry must lead to exactly one present, even the closed window, which leaves the cells as
  // they were before it opened.
  const Change kChanges[] = {
      {"WRITE_TEXT", [&] { scr.WRITE_TEXT(2, 2, "x"); }},
      {"Paint", [&] { scr.Paint(3, 3, 1, 4, 0x1F); }},
      {"CLEAR_AREA", [&] { scr.CLEAR_AREA(); }},
      {"PLACE_CURSOR", [&] { scr.PLACE_CURSOR(5, 6); }},
      {"hide cursor", [&] { scr.PLACE_CURSOR(); }},
      {"insert mode", [&] { scr.set_insert_mode(!scr.insert_mode()); }},
      {"window closed", [&] { scr.OPEN_SCREEN(4, 4, 3, 3, 0x70).Close(); }},
      {"frame()", [&] { scr.frame().at(1, 1).ch = 'Q'; }},
  };
  scr.KEY_WAITING();
  EXPECT_EQ(term.presents(), 1);
  scr.KEY_WAITING();
  EXPECT_EQ(term.presents(), 1);
  for (const Change& change : kChanges) {
    const int before = term.presents();
    change.make();
    // The first look presents the change and the second must not present it again.
    scr.KEY_WAITING();
    scr.KEY_WAITING();
    EXPECT_EQ(term.presents(), before + 1) << change.what;
    EXPECT_EQ(term.frame(), scr.frame()) << change.what;
  }
  scr.WRITE_TEXT(1, 1, "y");
  scr.Present();  // shown already: the look at the keyboard adds nothing
  scr.KEY_WAITING();
  // One present from the first look, one for each change and one from Present itself: 8 + 2 = 10.
  EXPECT_EQ(term.presents(), static_cast<int>(std::size(kChanges)) + 2);
}

TEST_F(ScreenTest, KeyWaitingLeavesTheKeyAndAskTakesIt) {
  term.Press(platform::kCtrlEsc);
  int key = 0;
  // Looking reports the key but leaves it in the queue and LAST_KEY unset; ASK does both, so the
  // look at the end finds nothing.
  EXPECT_TRUE(scr.KEY_WAITING(&key));
  EXPECT_EQ(key, platform::kCtrlEsc);
  EXPECT_EQ(scr.LAST_KEY(), 0);
  EXPECT_EQ(scr.ASK(), platform::kCtrlEsc);
  EXPECT_EQ(scr.LAST_KEY(), platform::kCtrlEsc);
  EXPECT_FALSE(scr.KEY_WAITING());
}

TEST_F(ScreenTest, DateAndTimeFromTheClock) {
  EXPECT_EQ(scr.CURRENT_DATE(), *platform::DayNumber(1995, 10, 31));
  EXPECT_EQ(scr.CURRENT_TIME(), platform::TimeValue(15, 5, 0, 0));
}

}  // namespace
}  // namespace rollbook::screen
