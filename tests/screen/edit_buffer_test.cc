// The editing keys on a buffer, without a screen: plain fields and digit patterns.
#include "screen/edit_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace rollbook::screen {
namespace {

// Keys as letters: a character types itself; < > Left, Right; ^ $ Home, End; # Backspace;
// ~ Delete. `insert` is the mode for every character typed.
struct EditCase {
  const char* start;
  const char* pattern;  // "" for a plain field
  bool insert;
  const char* keys;
  const char* text;  // after the keys
  int cursor;        // slot index after the keys
  int refused;       // characters that found no room
};

const EditCase kEdits[] = {
    {"     ", "", false, "abc", "abc  ", 3, 0},
    {"abc  ", "", false, "^xy", "xyc  ", 2, 0},
    {"abc  ", "", true, "^xy", "xyabc", 2, 0},
    {"abcde", "", true, "^x", "abcde", 0, 1},         // insert into a full field: no room
    {"abcde", "", false, "$fg", "abcde", 5, 2},       // past the last slot
    {"abc  ", "", false, "$#", "ab   ", 2, 0},        // Backspace at the end
    {"abc  ", "", false, "^~", "bc   ", 0, 0},        // Delete under the cursor
    {"abc  ", "", false, "#", "abc  ", 0, 0},         // Backspace at the start does nothing
    {"abc  ", "", false, "<<>>>>>>", "abc  ", 5, 0},  // Left and Right stop at the ends
    {"ab d ", "", false, "$", "ab d ", 4, 0},         // End: after the last non-blank
    {"(   )   -    ", "(###)###-####", false, "4165551212", "(416)555-1212", 10, 0},
    {"(416)555-1212", "(###)###-####", false, "^>>>#", "(415)551-212 ", 2, 0},
    {"(416)555-12  ", "(###)###-####", true, "^9", "(941)655-512 ", 1, 0},
    {"  /  /  ", "##/##/##", false, "1031599", "10/31/59", 6, 1},
};

TEST(EditBuffer, EditingKeys) {
  for (const auto& c : kEdits) {
    std::string start = c.start;
    EditBuffer b(start, SlotsOf(c.pattern, static_cast<int>(start.size())));
    int refused = 0;
    for (const char* k = c.keys; *k != '\0'; ++k) {
      switch (*k) {
        case '<':
          b.Left();
          break;
        case '>':
          b.Right();
          break;
        case '^':
          b.Home();
          break;
        case '$':
          b.End();
          break;
        case '#':
          b.Backspace();
          break;
        case '~':
          b.Delete();
          break;
        default:
          if (!b.Type(*k, c.insert)) ++refused;
      }
    }
    EXPECT_EQ(b.text(), c.text) << c.start << " + " << c.keys;
    EXPECT_EQ(b.cursor(), c.cursor) << c.start << " + " << c.keys;
    EXPECT_EQ(refused, c.refused) << c.start << " + " << c.keys;
  }
}

TEST(EditBuffer, PositionFollowsTheSlots) {
  EditBuffer b("(   )   -    ", SlotsOf("(###)###-####", 13));
  EXPECT_EQ(b.position(), 1);
  b.MoveTo(3);
  EXPECT_EQ(b.position(), 5);  // the slot after ")"
  b.MoveTo(99);
  EXPECT_EQ(b.cursor(), 10);
  EXPECT_EQ(b.position(), 13);  // just past the last slot
}

}  // namespace
}  // namespace rollbook::screen
