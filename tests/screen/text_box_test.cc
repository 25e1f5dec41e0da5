// The multi-line text box and its word wrap.
#include <gtest/gtest.h>

#include <array>

#include "tests/screen/screen_fixture.h"

namespace rollbook::screen {
namespace {

using namespace platform;  // key codes

struct WrapCase {
  const char* before;  // lines of 10, joined
  int cursor;
  const char* after;
  int cursor_after;
};

TEST(WrapWords, MovesAWordRunningAcrossALineEnd) {
  const WrapCase cases[] = {
      // "world" runs from line 1 into line 2: it moves whole, the rest shifting on.
      {"hello worl"
       "d and     "
       "          ",
       11,
       "hello     "
       "world and "
       "          ",
       15},
      // Nothing runs across: unchanged.
      {"hello     "
       "world     "
       "          ",
       3,
       "hello     "
       "world     "
       "          ",
       3},
      // A word as long as the line stays split.
      {"abcdefghij"
       "klm       "
       "          ",
       0,
       "abcdefghij"
       "klm       "
       "          ",
       0},
      // The shift carries a second word across the next line end: it wraps too.
      {"aaaa bbbbb"
       "b cccccccc"
       "          ",
       0,
       "aaaa      "
       "bbbbbb    "
       "cccccccc  ",
       0},
      // No room left at the end of the text: the word stays rather than pushing text off.
      {"aaaa bbbbb"
       "b ccccccc "
       "dddddddddd",
       0,
       "aaaa bbbbb"
       "b ccccccc "
       "dddddddddd",
       0},
  };
  for (const auto& c : cases) {
    std::string text = c.before;
    int cursor = c.cursor;
    TextBoxField::WrapWords(text, 10, &cursor);
    EXPECT_EQ(text, c.after) << c.before;
    EXPECT_EQ(cursor, c.cursor_after) << c.before;
  }
}

class TextBoxTest : public ScreenTest {
 protected:
  void SetUp() override {
    win = scr.OPEN_SCREEN(1, 1, 25, 80, 0x07);
    memo.fill(' ');
  }
  Window win;
  std::array<char, 7 * 30> memo;
};

TEST_F(TextBoxTest, TypingWrapsWordsAtTheLineEnd) {
  scr.AddField(std::make_unique<TextBoxField>(16, 21, 7, 30, memo, kWordWrap));
  term.Type("Met at the conference in Ottawa");  // 31 characters: "Ottawa" runs over
  term.Press(kEnter);
  EXPECT_EQ(scr.field(1).Edit(scr), FieldExit::kForward);
  EXPECT_EQ(std::string(memo.data(), 30), "Met at the conference in      ");
  EXPECT_EQ(std::string(memo.data() + 30, 7), "Ottawa ");
  EXPECT_EQ(Text(17, 21, 6), "Ottawa");
}

TEST_F(TextBoxTest, DelDoesNotWrap) {
  std::copy_n(
      "Met at the conference in Otta "
      "wa",
      32, memo.begin());
  scr.AddField(std::make_unique<TextBoxField>(16, 21, 7, 30, memo, kWordWrap));
  // Deleting the blank at the line end pulls "wa" back: "Ottawa" now runs across, and stays.
  for (int i = 0; i < 29; ++i) term.Press(kRight);
  term.Press(kDel);
  term.Press(kEnter);
  scr.field(1).Edit(scr);
  EXPECT_EQ(std::string(memo.data(), 31),
            "Met at the conference in Ottaw"
            "a");
}

TEST_F(TextBoxTest, ArrowsMoveBetweenLinesAndLeaveAtTheEdges) {
  scr.AddField(std::make_unique<TextBoxField>(16, 21, 7, 30, memo));
  term.Press(kDown);
  term.Type("b");
  term.Press(kUp);
  term.Type("a");
  term.Press(kUp);  // on the first line: back to the field before
  EXPECT_EQ(scr.field(1).Edit(scr), FieldExit::kBackward);
  EXPECT_EQ(memo[30], 'b');
  EXPECT_EQ(memo[1], 'a');  // straight above the cursor after "b"
  for (int i = 0; i < 6; ++i) term.Press(kDown);
  term.Press(kDown);  // on the last line: completes
  EXPECT_EQ(scr.field(1).Edit(scr), FieldExit::kForward);
}

TEST_F(TextBoxTest, InsertShiftsTheFollowingLines) {
  std::copy_n("abc", 3, memo.begin() + 30);
  scr.AddField(std::make_unique<TextBoxField>(16, 21, 7, 30, memo, kInsertMode));
  term.Type("x");
  term.Press(kEnter);
  scr.field(1).Edit(scr);
  EXPECT_EQ(memo[0], 'x');
  EXPECT_EQ(std::string(memo.data() + 30, 4), " abc");
}

}  // namespace
}  // namespace rollbook::screen
