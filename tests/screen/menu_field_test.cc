// Menu fields: where the highlight starts, how it moves, and what choosing stores.
#include <gtest/gtest.h>

#include <array>

#include "tests/screen/screen_fixture.h"

namespace rollbook::screen {
namespace {

using namespace platform;  // key codes

// Three items in a column and one off to the right below them, like a main menu.
std::vector<MenuItem> Items() {
  return {{8, 32, "1. LAST NAME ORDER", 0x1B, 0x4E},
          {9, 32, "2. FIRST NAME ORDER", 0x1B, 0x4E},
          {12, 32, "3. PHONE LIST", 0x1B, 0x31},
          {18, 39, "Quit", 0x1B, 0x4E}};
}

class MenuTest : public ScreenTest {
 protected:
  void SetUp() override {
    win = scr.OPEN_SCREEN(1, 1, 25, 80, 0x1F);
    choice.fill(' ');
  }
  int AddMenu(bool wrap) {
    return scr.AddField(std::make_unique<MenuField>(6, 79, choice, Items(), wrap));
  }
  MenuField& menu() { return static_cast<MenuField&>(scr.field(1)); }
  // Presses the keys then Esc, and returns the item highlighted before the Esc.
  int HighlightAfter(std::initializer_list<int> keys) {
    for (int k : keys) term.Press(k);
    term.Press(kEsc);
    EXPECT_EQ(menu().Edit(scr), FieldExit::kBackward);
    return menu().highlighted() + 1;
  }

  Window win;
  std::array<char, 32> choice;
};

TEST_F(MenuTest, HighlightStartsOnTheVariablesItemElseTheFirst) {
  AddMenu(true);
  EXPECT_EQ(AttrAt(8, 32), 0x1B);  // shown unlit until edited
  term.Press(kEsc);
  menu().Edit(scr);
  EXPECT_EQ(term.Attr(8, 32), 0x4E);
  EXPECT_EQ(term.Attr(8, 49), 0x4E);
  EXPECT_EQ(AttrAt(8, 32), 0x1B);  // Esc leaves it unlit
  std::copy_n("3. PHONE LIST", 13, choice.begin());
  term.Press(kEsc);
  menu().Edit(scr);
  EXPECT_EQ(term.Attr(12, 32), 0x31);
  EXPECT_EQ(term.Attr(8, 32), 0x1B);
}

TEST_F(MenuTest, MovesWithWrap) {
  AddMenu(true);
  EXPECT_EQ(HighlightAfter({kDown}), 2);
  EXPECT_EQ(HighlightAfter({kDown, kDown, kDown}), 4);
  EXPECT_EQ(HighlightAfter({kUp}), 4);  // wraps from the top to the bottom
  EXPECT_EQ(HighlightAfter({kEnd, kDown}), 1);
  EXPECT_EQ(HighlightAfter({kEnd, kLeft}), 3);  // nearest to the left: the lowest of the column
  EXPECT_EQ(HighlightAfter({kEnd, kHome}), 1);
  EXPECT_EQ(HighlightAfter({kShiftTab}), 4);
  EXPECT_EQ(HighlightAfter({kTab, kTab}), 3);
  EXPECT_EQ(HighlightAfter({'q'}), 4);  // a letter: the next item starting with it
  EXPECT_EQ(HighlightAfter({'3', '2'}), 2);
}

TEST_F(MenuTest, MovesWithoutWrapStopAtTheEdges) {
  AddMenu(false);
  EXPECT_EQ(HighlightAfter({kUp}), 1);
  EXPECT_EQ(HighlightAfter({kEnd, kDown, kTab}), 4);
  EXPECT_EQ(HighlightAfter({kShiftTab}), 1);
  int beeps = term.beeps();
  EXPECT_EQ(HighlightAfter({'x'}), 1);  // no item starts with it
  EXPECT_EQ(term.beeps(), beeps + 1);
}

TEST_F(MenuTest, EnterStoresTheItemAndSetsTheChoice) {
  AddMenu(true);
  term.Press(kDown);
  term.Press(kDown);
  term.Press(kEnter);
  EXPECT_EQ(menu().Edit(scr), FieldExit::kForward);
  EXPECT_EQ(scr.MENU_CHOICE(), 3);
  EXPECT_EQ(std::string(choice.data(), 14), "3. PHONE LIST ");
  EXPECT_EQ(AttrAt(12, 32), 0x31);  // the choice stays lit beneath what it opens
  // Through ACCEPT: the next edit starts on the chosen item; Esc leaves with no choice.
  term.Press(kEsc);
  scr.ACCEPT();
  EXPECT_EQ(scr.MENU_CHOICE(), 0);
  EXPECT_EQ(term.Attr(12, 32), 0x31);
}

TEST_F(MenuTest, AutoCompleteChoosesTheHighlightedItem) {
  AddMenu(true);
  scr.TRAP_KEY(kCtrlEnter);
  term.Press(kDown);
  term.Press(kCtrlEnter);
  scr.ACCEPT();
  EXPECT_EQ(scr.LAST_KEY(), kCtrlEnter);
  EXPECT_EQ(scr.MENU_CHOICE(), 0);
  scr.TAKE_FIELDS();
  scr.GOTO_FIELD(scr.LAST_FIELD());
  scr.COMPLETE_REST();
  scr.ACCEPT();
  EXPECT_EQ(scr.MENU_CHOICE(), 2);
  EXPECT_EQ(scr.LAST_KEY(), 0);
  EXPECT_EQ(term.keys_left(), 0u);
}

}  // namespace
}  // namespace rollbook::screen
