// Typing into entry fields: editing keys, modes, options and pictures.
#include <gtest/gtest.h>

#include <array>

#include "platform/day_number.h"
#include "screen/formats.h"
#include "tests/screen/screen_fixture.h"

namespace rollbook::screen {
namespace {

using namespace platform;  // key codes

class EntryTest : public ScreenTest {
 protected:
  void SetUp() override { win = scr.OPEN_SCREEN(1, 1, 25, 80, 0x07); }
  // Adds the field, edits it once and returns how the edit ended.
  FieldExit EditOnce(std::unique_ptr<Field> field) {
    int n = scr.AddField(std::move(field));
    return scr.field(n).Edit(scr);
  }

  Window win;
};

struct TypingCase {
  const char* start;
  bool insert;
  std::vector<int> keys;
  const char* result;
};

TEST_F(EntryTest, EditingKeys) {
  const TypingCase cases[] = {
      {"     ", false, {'a', 'b', 'c'}, "abc  "},
      {"abcde", false, {'x', 'y'}, "xycde"},  // overwrite
      {"abc  ", true, {'x', 'y'}, "xyabc"},   // insert
      {"abcde", true, {'x'}, "abcde"},        // insert into a full field: refused
      {"     ", false, {'1', '2', '3', '4', '5', '6', '7'}, "12345"},  // stops at the width
      {"abcde", false, {kEnd, kBackspace, kBackspace}, "abc  "},
      {"abc  ", false, {kRight, kDel}, "ac   "},
      {"abc  ", false, {kEnd, 'd', kHome, 'X'}, "Xbcd "},
      {"abc  ", false, {kRight, kRight, kLeft, kIns, 'Z'}, "aZbc "},  // Ins toggles to insert
      {"abc  ", false, {kBackspace, kLeft, 'q'}, "qbc  "},            // nothing left of the start
  };
  for (const auto& c : cases) {
    Window form = scr.OPEN_SCREEN(1, 1, 3, 10, 0x07);
    scr.set_insert_mode(c.insert);
    std::array<char, 5> var;
    std::copy_n(c.start, 5, var.begin());
    for (int key : c.keys) term.Press(key);
    term.Press(kEnter);
    EXPECT_EQ(EditOnce(std::make_unique<EntryField>(1, 1, var)), FieldExit::kForward);
    EXPECT_EQ(Str(var), c.result) << c.start << " -> " << c.result;
  }
}

TEST_F(EntryTest, InsCursorShapeAndTheInsertOption) {
  std::array<char, 5> var;
  var.fill(' ');
  scr.set_insert_mode(false);
  term.Press(kIns);
  term.Press(kEnter);
  EditOnce(std::make_unique<EntryField>(1, 1, var));
  EXPECT_TRUE(scr.insert_mode());           // Ins in a plain field stays toggled
  EXPECT_TRUE(term.frame().cursor_insert);  // the bar shape was shown while editing
  scr.set_insert_mode(false);
  // The insert option: insert while editing, the old mode after.
  std::copy_n("abc  ", 5, var.begin());
  term.Type("x");
  term.Press(kEnter);
  EditOnce(std::make_unique<EntryField>(2, 1, var, kInsertMode));
  EXPECT_EQ(Str(var), "xabc ");
  EXPECT_FALSE(scr.insert_mode());
  EXPECT_FALSE(scr.frame().cursor_insert);
}

TEST_F(EntryTest, UpperCaseAndLeftJustify) {
  std::array<char, 7> postal;
  std::copy_n("  k1a 0", 7, postal.begin());
  term.Type("b");  // overwrites the first blank
  term.Press(kEnter);
  EditOnce(std::make_unique<EntryField>(1, 1, postal, kUpperCase | kLeftJustify));
  EXPECT_EQ(Str(postal), "B K1A 0");
  std::copy_n("   ab1 ", 7, postal.begin());
  term.Press(kEnter);
  EditOnce(std::make_unique<EntryField>(2, 1, postal, kUpperCase | kLeftJustify));
  EXPECT_EQ(Str(postal), "AB1    ");
  EXPECT_EQ(Text(2, 1, 7), "AB1    ");
}

TEST_F(EntryTest, ColoursNormalFromTheScreenAndEditWhileEditing) {
  scr.Paint(5, 21, 3, 1, 0x0B);
  std::array<char, 5> a, b;
  a.fill(' ');
  b.fill(' ');
  auto plain = std::make_unique<EntryField>(5, 21, a);
  plain->set_colours({0, 0x1F});
  auto reversed = std::make_unique<EntryField>(6, 21, b);  // default: reverse of normal
  scr.AddField(std::move(plain));
  scr.AddField(std::move(reversed));
  EXPECT_EQ(AttrAt(5, 25), 0x0B);  // the whole field in the colour of its first cell
  term.Type("a");
  term.Press(kEnter);
  scr.field(1).Edit(scr);
  EXPECT_EQ(term.Attr(5, 21), 0x1F);  // as presented while waiting
  EXPECT_EQ(AttrAt(5, 21), 0x0B);     // and back after
  term.Press(kEnter);
  scr.field(2).Edit(scr);
  EXPECT_EQ(term.Attr(6, 21), 0xB0);
}

struct DateCase {
  const char* typed;
  bool accepted;
  int32_t day;
};

TEST_F(EntryTest, DateEntryRefusesImpossibleDates) {
  const DateCase cases[] = {
      {"103159", true, *DayNumber(1959, 10, 31)}, {"022900", false, 0},  // 1900 is not a leap year
      {"022992", true, *DayNumber(1992, 2, 29)},  {"133001", false, 0},
      {"010100", true, *DayNumber(1900, 1, 1)},   {"", true, 0},  // blank is no date
  };
  for (const auto& c : cases) {
    Window form = scr.OPEN_SCREEN(1, 1, 25, 80, 0x07);
    int32_t day = 12345;
    std::string typed = c.typed;
    term.Press(kHome);
    for (int i = 0; i < 6; ++i) term.Press(kDel);  // start from a blank field
    term.Type(typed);
    term.Press(kEnter);
    if (!c.accepted) {
      // Refused with a beep; the field stays open: blank it and leave.
      for (int i = 0; i < 6; ++i) term.Press(kBackspace);
      term.Press(kEnter);
    }
    int beeps = term.beeps();
    EditOnce(std::make_unique<EntryField>(13, 21, &day, Picture::kDate, kInsertMode | kNumLock));
    if (c.accepted) {
      EXPECT_EQ(day, c.day) << typed;
      EXPECT_EQ(term.beeps(), beeps) << typed;
    } else {
      EXPECT_EQ(day, 0) << typed;
      EXPECT_EQ(term.keys_left(), 0u);
    }
  }
}

TEST_F(EntryTest, DateShowsThroughItsPicture) {
  int32_t day = *DayNumber(1959, 10, 31);
  scr.AddField(std::make_unique<EntryField>(1, 1, &day, Picture::kDate));
  EXPECT_EQ(Text(1, 1, 8), "10/31/59");
  day = 0;
  scr.SHOW_FIELDS();
  EXPECT_EQ(Text(1, 1, 8), "        ");
  term.Type("7");
  term.Press(kEnter);  // 70/  /   is no date: refused
  term.Press(kHome);
  term.Type("0704");
  term.Press(kEnter);  // 07/04/  : a blank year reads as 00
  scr.field(1).Edit(scr);
  EXPECT_EQ(day, *DayNumber(1900, 7, 4));
  EXPECT_EQ(Text(1, 1, 8), "07/04/00");
}

TEST_F(EntryTest, PhonePatternTakesDigitsOnly) {
  std::array<char, 13> phone;
  phone.fill(' ');
  term.Type("41a6-555 1212");  // the letter, hyphen and blank are refused
  term.Press(kEnter);
  EditOnce(std::make_unique<EntryField>(11, 21, phone, kPhonePattern, kInsertMode | kUpperCase));
  EXPECT_EQ(Str(phone), "(416)555-1212");
  EXPECT_EQ(term.beeps(), 3);
  // Backspace steps over the fixed characters; insert shifts the digits on.
  term.Press(kHome);
  term.Press(kRight);
  term.Press(kRight);
  term.Press(kRight);
  term.Press(kBackspace);  // deletes the 6
  term.Press(kEnter);
  scr.field(1).Edit(scr);
  EXPECT_EQ(Str(phone), "(415)551-212 ");
  // Nothing typed stays blank.
  phone.fill(' ');
  scr.SHOW_FIELDS();
  term.Press(kEnter);
  scr.field(1).Edit(scr);
  EXPECT_EQ(Str(phone), std::string(13, ' '));
}

TEST_F(EntryTest, PhoneStoredWithoutPunctuationIsShownThroughThePattern) {
  std::array<char, 13> phone;
  std::copy_n("4165551212   ", 13, phone.begin());
  scr.AddField(std::make_unique<EntryField>(1, 1, phone, kPhonePattern));
  EXPECT_EQ(Text(1, 1, 13), "(416)555-1212");
}

TEST_F(EntryTest, LongDateAndTimePictures) {
  int32_t day = *DayNumber(1995, 10, 31);
  int32_t time = TimeValue(15, 5, 0, 0);
  scr.AddField(std::make_unique<EntryField>(1, 1, &day, Picture::kLongDate));
  scr.AddField(std::make_unique<EntryField>(2, 1, &time, Picture::kTime));
  EXPECT_EQ(Text(1, 1, 21), "October 31, 1995     ");
  EXPECT_EQ(Text(2, 1, 7), " 3:05PM");
  term.Press(kHome);
  for (int i = 0; i < 21; ++i) term.Press(kDel);
  term.Type("feb 30, 1996");
  term.Press(kEnter);  // impossible: refused
  term.Press(kHome);
  term.Press(kDel);
  term.Press(kDel);
  term.Press(kDel);
  term.Press(kIns);
  term.Type("mar");
  term.Press(kEnter);
  scr.field(1).Edit(scr);
  EXPECT_EQ(day, *DayNumber(1996, 3, 30));
  EXPECT_EQ(Text(1, 1, 21), "March 30, 1996       ");
  term.Press(kHome);
  term.Press(kIns);
  term.Type("12:00AM");
  term.Press(kEnter);
  scr.field(2).Edit(scr);
  EXPECT_EQ(time, TimeValue(0, 0, 0, 0));
}

// A picture shows less than some variables hold: the century of a date, the seconds of a time,
// a phone text that does not fit the pattern. Taking a field the user did not change keeps the
// variable exactly as it was.
TEST_F(EntryTest, AnUntouchedFieldKeepsWhatItsPictureCannotShow) {
  int32_t day = 0;
  scr.AddField(std::make_unique<EntryField>(1, 1, &day, Picture::kDate));
  for (int32_t stored = kFirstValidDay; stored <= kLastValidDay; ++stored) {
    day = stored;
    scr.field(1).Show(scr);
    scr.field(1).Take(scr);
    ASSERT_EQ(day, stored);
  }
  int32_t time = TimeValue(15, 5, 42, 17);
  std::array<char, 13> phone;
  std::copy_n("416-555-12   ", 13, phone.begin());
  scr.AddField(std::make_unique<EntryField>(2, 1, &time, Picture::kTime));
  scr.AddField(std::make_unique<EntryField>(3, 1, phone, kPhonePattern));
  scr.TAKE_FIELDS();
  EXPECT_EQ(time, TimeValue(15, 5, 42, 17));
  EXPECT_EQ(Str(phone), "416-555-12   ");
  // Typed over, the picture's reading is stored.
  term.Press(kHome);
  term.Type("4165551212");
  term.Press(kEnter);
  scr.field(3).Edit(scr);
  EXPECT_EQ(Str(phone), "(416)555-1212");
}

TEST_F(EntryTest, BackwardKeepsWhatWasTyped) {
  std::array<char, 5> var;
  var.fill(' ');
  term.Type("ab");
  term.Press(kUp);
  EXPECT_EQ(EditOnce(std::make_unique<EntryField>(1, 1, var, kRequired)), FieldExit::kBackward);
  EXPECT_EQ(Str(var), "ab   ");
}

TEST_F(EntryTest, CursorShownWhileEditingAndPutBackAfter) {
  std::array<char, 5> var;
  var.fill(' ');
  scr.PLACE_CURSOR();
  term.Type("ab");
  term.Press(kEnter);
  EditOnce(std::make_unique<EntryField>(4, 10, var));
  EXPECT_TRUE(term.frame().cursor_visible);
  EXPECT_EQ(term.frame().cursor_col, 12);  // after "ab", as presented at the last wait
  EXPECT_FALSE(scr.frame().cursor_visible);
}

}  // namespace
}  // namespace rollbook::screen
