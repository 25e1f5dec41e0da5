// The moves of ACCEPT between fields: completion, the visit history, trap keys, GOTO_FIELD and
// the auto-complete pass.
#include <gtest/gtest.h>

#include <array>

#include "tests/screen/screen_fixture.h"

namespace rollbook::screen {
namespace {

using namespace platform;  // key codes

// A window with field 1 a stop field and fields 2-5 text entries A-D of width 5.
class FormTest : public ScreenTest {
 protected:
  void SetUp() override {
    win = scr.OPEN_SCREEN(1, 1, 25, 80, 0x07);
    for (auto& v : vars) v.fill(' ');
    scr.AddField(std::make_unique<StopField>(1, 1));
    scr.AddField(std::make_unique<EntryField>(2, 1, vars[0], kRequired));
    for (int i = 1; i < 4; ++i) scr.AddField(std::make_unique<EntryField>(2 + i, 1, vars[i]));
  }
  // ACCEPT, then the field it returned on.
  int Accept() {
    scr.ACCEPT();
    return scr.LAST_FIELD();
  }

  Window win;
  std::array<std::array<char, 5>, 4> vars;
};

TEST_F(FormTest, StopFieldCompletesAtOnceWithoutAKey) {
  EXPECT_EQ(scr.LAST_KEY(), 0);
  EXPECT_EQ(scr.NEXT_FIELD(), 1);
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(scr.LAST_KEY(), 0);
  EXPECT_EQ(scr.NEXT_FIELD(), 2);
  EXPECT_EQ(term.keys_left(), 0u);
}

TEST_F(FormTest, ReturnsAfterEachFieldAndResumesAtTheLast) {
  term.Type("ab");
  term.Press(kEnter);
  term.Type("c");
  term.Press(kTab);
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(Str(vars[0]), "ab   ");
  EXPECT_EQ(scr.LAST_KEY(), kEnter);
  EXPECT_EQ(Accept(), 3);
  EXPECT_EQ(Str(vars[1]), "c    ");
  scr.GOTO_FIELD(5);
  term.Press(kEnter);
  term.Type("z");
  term.Press(kEnter);
  EXPECT_EQ(Accept(), 5);
  EXPECT_EQ(scr.NEXT_FIELD(), 5);  // past the last: the last again
  EXPECT_EQ(Accept(), 5);
  EXPECT_EQ(Str(vars[3]), "z    ");
}

TEST_F(FormTest, EscGoesBackThroughTheVisitHistoryNotByNumber) {
  Accept();  // field 1
  term.Type("a");
  term.Press(kEnter);
  EXPECT_EQ(Accept(), 2);
  scr.GOTO_FIELD(5);
  // Esc in field 5 goes to field 2 (visited before it), not to 4; Enter there completes 2.
  term.Press(kEsc);
  term.Type("b");
  term.Press(kEnter);
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(Str(vars[0]), "b    ");  // overwrite mode
  // Esc from field 3 reaches field 2; Up from there reaches the stop field 1, which completes
  // at once with the key still Up.
  term.Press(kEsc);
  term.Press(kUp);
  EXPECT_EQ(Accept(), 1);
  EXPECT_EQ(scr.LAST_KEY(), kUp);
  EXPECT_EQ(scr.NEXT_FIELD(), 2);
}

TEST_F(FormTest, TrapKeyEndsAtOnceTakingTheValue) {
  scr.TRAP_KEY(kCtrlEnter);
  scr.TRAP_KEY(kCtrlEsc);
  Accept();
  term.Type("xy");
  term.Press(kCtrlEnter);
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(scr.LAST_KEY(), kCtrlEnter);
  EXPECT_EQ(Str(vars[0]), "xy   ");
  EXPECT_EQ(scr.NEXT_FIELD(), 3);
  // A trap key leaves even a blank required field.
  scr.GOTO_FIELD(2);
  term.Press(kEnd);
  for (int i = 0; i < 2; ++i) term.Press(kBackspace);
  term.Press(kCtrlEsc);
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(scr.LAST_KEY(), kCtrlEsc);
  EXPECT_EQ(Str(vars[0]), "     ");
  scr.CLEAR_TRAPS();
  EXPECT_FALSE(scr.IsTrapKey(kCtrlEsc));
}

TEST_F(FormTest, AtMostSixteenTrapKeys) {
  for (int k = 0; k < 20; ++k) scr.TRAP_KEY(kF1 + k);
  EXPECT_EQ(scr.trap_keys().size(), 16u);
  EXPECT_TRUE(scr.IsTrapKey(kF1 + 15));
  EXPECT_FALSE(scr.IsTrapKey(kF1 + 16));
}

TEST_F(FormTest, GotoFieldAbsoluteAndRelative) {
  Accept();
  term.Type("a");
  term.Press(kEnter);
  EXPECT_EQ(Accept(), 2);
  scr.GOTO_FIELD_RELATIVE(-1);
  EXPECT_EQ(scr.NEXT_FIELD(), 1);
  scr.GOTO_FIELD_RELATIVE(+2);
  EXPECT_EQ(scr.NEXT_FIELD(), 4);
  scr.GOTO_FIELD(99);
  EXPECT_EQ(scr.NEXT_FIELD(), 5);
}

TEST_F(FormTest, CompleteRestPassesEveryFieldWithoutWaiting) {
  vars[0] = {'S', 'M', 'I', 'T', 'H'};
  scr.SHOW_FIELDS();
  scr.TRAP_KEY(kCtrlEnter);
  Accept();
  term.Press(kCtrlEnter);
  EXPECT_EQ(Accept(), 2);
  scr.TAKE_FIELDS();
  scr.GOTO_FIELD(scr.LAST_FIELD());
  scr.COMPLETE_REST();
  EXPECT_EQ(scr.LAST_KEY(), 0);
  for (int n = 2; n <= 5; ++n) {
    EXPECT_EQ(Accept(), n);
    EXPECT_EQ(scr.LAST_KEY(), 0);
  }
  EXPECT_FALSE(scr.completing_rest());          // ended after the last field
  EXPECT_THROW(scr.ACCEPT(), ScriptExhausted);  // and ACCEPT waits again
}

TEST_F(FormTest, CompleteRestStopsAtABlankRequiredField) {
  Accept();
  scr.COMPLETE_REST();
  // Field 2 is required and blank: a beep, and the field waits for the user.
  term.Type("q");
  term.Press(kEnter);
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(term.beeps(), 1);
  EXPECT_EQ(scr.LAST_KEY(), kEnter);
  EXPECT_FALSE(scr.completing_rest());
}

TEST_F(FormTest, RequiredFieldRefusesToCompleteWhileBlank) {
  Accept();
  term.Press(kEnter);  // beep, stays
  term.Type(" ");
  term.Press(kEnter);  // still blank
  term.Type("k");
  term.Press(kEnter);
  EXPECT_EQ(Accept(), 2);
  EXPECT_EQ(term.beeps(), 2);
  EXPECT_EQ(Str(vars[0]), " k   ");
}

TEST_F(FormTest, ShowTakeAndClearFields) {
  vars[1] = {'o', 'n', 'e', ' ', ' '};
  scr.SHOW_FIELDS();
  EXPECT_EQ(Text(3, 1, 5), "one  ");
  vars[1].fill('#');  // the screen, not the variable, is what TAKE_FIELDS stores
  scr.TAKE_FIELDS();
  EXPECT_EQ(Str(vars[1]), "one  ");
  scr.CLEAR_FIELDS();
  EXPECT_EQ(Str(vars[1]), "     ");
  EXPECT_EQ(Text(3, 1, 5), "     ");
}

TEST_F(FormTest, EachWindowKeepsItsOwnForm) {
  Accept();
  EXPECT_EQ(scr.NEXT_FIELD(), 2);
  {
    Window popup = scr.OPEN_SCREEN(5, 5, 3, 20, 0x70);
    EXPECT_EQ(scr.field_count(), 0);
    EXPECT_EQ(scr.LAST_KEY(), 0);
    scr.COMPLETE_REST();
  }
  EXPECT_EQ(scr.field_count(), 5);
  EXPECT_EQ(scr.NEXT_FIELD(), 2);
  EXPECT_FALSE(scr.completing_rest());
}

}  // namespace
}  // namespace rollbook::screen
