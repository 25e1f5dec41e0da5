#include "browse/browse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"
#include "tests/support/test_program.h"
#include "update/update_form.h"

namespace rollbook {
namespace {

using namespace platform;  // key codes

constexpr ProcedureEntry kProcedures[] = {
    {"SHO_LNAME", SHO_LNAME},
    {"SHO_FNAME", SHO_FNAME},
    {"UPD_ADDRES", UPD_ADDRES},
};

// A key, a text typed key by key, or a pause (the keys after it are typed later).
struct Key {
  Key(int key_code) : code(key_code) {}    // NOLINT: a key code reads as a key
  Key(const char* typed) : text(typed) {}  // NOLINT
  int code = 0;
  std::string text;
};
const Key kPause = Key(-1);

class BrowseTest : public ::testing::Test {
 protected:
  BrowseTest() : t(kProcedures) {}

  // Starts the browse afresh with `keys` and runs it until it returns, or until it waits for a
  // key the script does not have; the frame is then the one shown while it waits. Returns true
  // when the browse returned.
  bool Browse(std::initializer_list<Key> keys, const char* procedure = "SHO_LNAME") {
    for (const Key& k : keys) {
      if (k.code < 0) {
        t.term.Idle(-k.code);
      } else if (k.text.empty()) {
        t.term.Press(k.code);
      } else {
        t.term.Type(k.text);
      }
    }
    try {
      t.Run(procedure);
      return true;
    } catch (const ScriptExhausted&) {
      return false;
    }
  }

  // The last names shown on list rows 1-17 (blank rows as "").
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int row = 6; row <= 22; ++row) {
      names.emplace_back(store::TrimRight(t.term.RowText(row).substr(2, 15)));
    }
    return names;
  }
  // The list row (1-17) under the bar, 0 when none.
  int Bar() {
    int bar = 0;
    for (int row = 6; row <= 22; ++row) {
      if (t.term.Attr(row, 2) == 0x70 && t.term.Attr(row, 79) == 0x70) {
        EXPECT_EQ(bar, 0) << "two bars";
        bar = row - 5;
      }
    }
    return bar;
  }
  std::string Locate() { return t.term.RowText(3).substr(37, 15); }

  // People named "N01" .. "Nnn": key order is number order.
  void AddNumbered(int n) {
    for (int i = 1; i <= n; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "N%02d", i);
      t.AddPerson(name, "Pat", "(416)555-0100");
    }
  }
  static std::string N(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%02d", i);
    return name;
  }

  testing::TestProgram t;
};

TEST_F(BrowseTest, ScreenLayout) {
  t.AddPerson("Smith", "John", "(416)555-1212", "12 Elm Street");
  EXPECT_FALSE(Browse({}));
  EXPECT_EQ(t.term.RowText(1), "\xC9" + std::string(78, '\xCD') + "\xBB");
  EXPECT_EQ(t.term.RowText(2).substr(28, 25), "Show Address By LAST NAME");
  EXPECT_EQ(t.term.RowText(3).substr(30, 7), "LOCATE:");
  EXPECT_EQ(t.term.Attr(3, 31), 0x1F);
  EXPECT_EQ(t.term.RowText(5).substr(2, 68),
            "LAST NAME       FIRST NAME      ADDRESS                        PHONE");
  EXPECT_EQ(t.term.Attr(5, 3), 0x1E);
  std::string row = t.term.RowText(6);
  EXPECT_EQ(row.substr(2, 15), "Smith          ");
  EXPECT_EQ(row.substr(18, 15), "John           ");
  EXPECT_EQ(row.substr(34, 30), "12 Elm Street                 ");
  EXPECT_EQ(row.substr(65, 13), "(416)555-1212");
  EXPECT_EQ(Bar(), 1);
  EXPECT_EQ(t.term.Attr(7, 2), 0x0F);
  EXPECT_EQ(t.term.Attr(7, 1), 0x1E);  // the border
  EXPECT_EQ(t.term.RowText(23).substr(13, 10), "Ins to Add");
  EXPECT_EQ(t.term.RowText(23).substr(52, 15), "Enter to Change");
  EXPECT_EQ(t.term.RowText(24).substr(13, 13), "Del to Delete");
  EXPECT_EQ(t.term.RowText(24).substr(51, 16), "Ctrl-Esc to Exit");
  EXPECT_EQ(t.term.RowText(25), "\xC8" + std::string(78, '\xCD') + "\xBC");
  // The cursor waits at the start of the locate line.
  EXPECT_TRUE(t.term.frame().cursor_visible);
  EXPECT_EQ(t.term.frame().cursor_row, 3);
  EXPECT_EQ(t.term.frame().cursor_col, 38);
}

TEST_F(BrowseTest, EmptyFileOpensTheAddFormAndAnAbandonedAddEndsTheBrowse) {
  EXPECT_TRUE(Browse({kEsc}));  // Esc in Last Name leaves the form
  EXPECT_EQ(t.addres.live_count(), 0u);
  EXPECT_EQ(t.screen.window_count(), 0);
}

TEST_F(BrowseTest, EmptyFileAddShowsTheNewRecordUnderTheBar) {
  EXPECT_FALSE(Browse({"Smith", kEnter, "John", kCtrlEnter}));
  EXPECT_EQ(Names()[0], "Smith");
  EXPECT_EQ(Bar(), 1);
  EXPECT_EQ(t.addres.live_count(), 1u);
  t.ExpectSound();
}

TEST_F(BrowseTest, DownPassesOverBlankRowsAndComesBackToRowOne) {
  AddNumbered(5);
  EXPECT_FALSE(Browse({kDown, kDown, kDown, kDown}));
  EXPECT_EQ(Bar(), 5);
  EXPECT_FALSE(Browse({kDown, kDown, kDown, kDown, kDown}));
  EXPECT_EQ(Bar(), 1);
  EXPECT_EQ(Names()[4], N(5));
  EXPECT_EQ(Names()[5], "");
}

TEST_F(BrowseTest, DownOnRowSeventeenScrollsOneRow) {
  AddNumbered(20);
  std::initializer_list<Key> seventeen = {kDown, kDown, kDown, kDown, kDown, kDown,
                                          kDown, kDown, kDown, kDown, kDown, kDown,
                                          kDown, kDown, kDown, kDown, kDown};
  EXPECT_FALSE(Browse(seventeen));
  EXPECT_EQ(Names().front(), N(2));
  EXPECT_EQ(Names().back(), N(18));
  EXPECT_EQ(Bar(), 17);
  // At the last record Down on row 17 changes nothing.
  EXPECT_FALSE(Browse({kCtrlPgDn, kDown}));
  EXPECT_EQ(Names().back(), N(20));
  EXPECT_EQ(Bar(), 17);
}

TEST_F(BrowseTest, UpOnRowOneScrollsBack) {
  AddNumbered(40);
  EXPECT_FALSE(Browse({kPgDn, kUp}));
  EXPECT_EQ(Names().front(), N(17));
  EXPECT_EQ(Names().back(), N(33));
  EXPECT_EQ(Bar(), 1);
}

TEST_F(BrowseTest, PagingKeepsTheBarRowAndEndsOnTheLastRecord) {
  AddNumbered(40);
  EXPECT_FALSE(Browse({kDown, kDown, kPgDn}));
  EXPECT_EQ(Names().front(), N(18));
  EXPECT_EQ(Bar(), 3);
  EXPECT_FALSE(Browse({kDown, kDown, kPgDn, kPgDn}));
  EXPECT_EQ(Names().front(), N(24));  // fewer than 17 remained: the last record ends on row 17
  EXPECT_EQ(Names().back(), N(40));
  EXPECT_FALSE(Browse({kDown, kDown, kPgDn, kPgDn, kPgDn}));  // the last page again
  EXPECT_EQ(Names().front(), N(24));
  EXPECT_FALSE(Browse({kDown, kDown, kPgDn, kPgDn, kPgUp}));
  EXPECT_EQ(Names().front(), N(7));
  EXPECT_FALSE(Browse({kDown, kDown, kPgDn, kPgDn, kPgUp, kPgUp}));
  EXPECT_EQ(Names().front(), N(1));
  EXPECT_EQ(Bar(), 3);
}

TEST_F(BrowseTest, CtrlPgDnAndCtrlPgUp) {
  AddNumbered(30);
  EXPECT_FALSE(Browse({kCtrlPgDn}));
  EXPECT_EQ(Names().front(), N(14));
  EXPECT_EQ(Names().back(), N(30));
  EXPECT_EQ(Bar(), 17);
  EXPECT_FALSE(Browse({kCtrlPgDn, kCtrlPgUp}));
  EXPECT_EQ(Names().front(), N(1));
  EXPECT_EQ(Bar(), 1);
}

class LocateTest : public BrowseTest {
 protected:
  void SetUp() override {
    for (const char* name :
         {"Adams", "Baker", "smith", "SMITH", "Smythe", "Snow", "Taylor", "Young", "Zed"}) {
      t.AddPerson(name, "Pat");
    }
    AddNumbered(20);  // "N01".."N20" sort between "Baker" and "smith"
  }
};

TEST_F(LocateTest, TypingPositionsCaseInsensitively) {
  EXPECT_FALSE(Browse({"sm"}));
  EXPECT_EQ(Locate(), "sm             ");
  // Fewer than 17 records from "sm" on: the last page, with the bar on the first SM record.
  std::vector<std::string> names = Names();
  EXPECT_EQ(names.back(), "Zed");
  ASSERT_GT(Bar(), 0);
  EXPECT_EQ(names[static_cast<size_t>(Bar() - 1)], "smith");
  EXPECT_EQ(t.term.frame().cursor_col, 40);
}

TEST_F(LocateTest, TextNearTheStartStartsThePage) {
  EXPECT_FALSE(Browse({"b"}));
  EXPECT_EQ(Names().front(), "Baker");
  EXPECT_EQ(Bar(), 1);
}

TEST_F(LocateTest, TextPastEveryNameShowsTheLastRecord) {
  EXPECT_FALSE(Browse({"zzz"}));
  EXPECT_EQ(Names().back(), "Zed");
  EXPECT_EQ(Bar(), 17);
}

TEST_F(LocateTest, SixteenthCharacterIsDroppedAndOtherKeysBlankTheText) {
  EXPECT_FALSE(Browse({"abcdefghijklmnop"}));
  EXPECT_EQ(Locate(), "abcdefghijklmno");
  EXPECT_FALSE(Browse({"abcdefghijklmnop", kBackspace}));
  EXPECT_EQ(Locate(), "abcdefghijklmn ");
  EXPECT_FALSE(Browse({"abcdefghijklmnop", kBackspace, kPgDn}));
  EXPECT_EQ(Locate(), std::string(15, ' '));
}

TEST_F(BrowseTest, LocateAfterAScrollUsesTheNamesOfTheRecordReadLast) {
  for (int i = 1; i <= 16; ++i) t.AddPerson(N(i), "Pat");
  for (const char* first : {"Ann", "Bob", "Carl"}) t.AddPerson("Smith", first);
  for (int i = 1; i <= 20; ++i) t.AddPerson("Z" + N(i), "Pat");
  // Seventeen Downs scroll one row: Smith, Bob is read last and stays in the record buffer, so
  // the locate text "smith" searches from Smith, Bob on.
  EXPECT_FALSE(Browse({kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown,
                       kDown, kDown, kDown, kDown, kDown, kDown, kPause, "smith"}));
  EXPECT_EQ(Names().front(), "Smith");
  EXPECT_EQ(store::TrimRight(t.term.RowText(6).substr(18, 15)), "Bob");
  EXPECT_EQ(Bar(), 1);
}

TEST_F(BrowseTest, ChangingALastNameMovesTheRecordUnderTheBar) {
  AddNumbered(30);
  // Enter on N02 opens the form; the new last name, typed once it is open, overwrites the old one.
  EXPECT_FALSE(Browse({kDown, kEnter, kPause, "N25x", kCtrlEnter}));
  ASSERT_GT(Bar(), 0);
  EXPECT_EQ(Names()[static_cast<size_t>(Bar() - 1)], "N25x");
  t.ExpectSound();
}

TEST_F(BrowseTest, DeleteReloadsFromTheTopRowAndKeepsTheBarRow) {
  AddNumbered(30);
  EXPECT_FALSE(Browse({kDown, kDown, kDown, kDown, kDel, kEnter}));
  EXPECT_EQ(Names()[3], N(4));
  EXPECT_EQ(Names()[4], N(6));
  EXPECT_EQ(Bar(), 5);
  EXPECT_EQ(t.addres.live_count(), 29u);
  t.ExpectSound();
}

TEST_F(BrowseTest, KeysTypedWhileTheScreenCannotBeSeenAreDroppedWithABeep) {
  AddNumbered(30);
  t.term.Press(kDown);
  t.term.Resize(20, 60);  // the notice instead of the screen
  t.term.Press(kDel);
  t.term.Press(kEnter);
  t.term.Press(kDown);
  t.term.Resize(25, 80);
  t.term.Resize(24, 120);
  t.term.Press(kDel);
  t.term.Resize(25, 80);
  EXPECT_FALSE(Browse({}));
  EXPECT_EQ(t.term.beeps(), 4);
  EXPECT_EQ(t.addres.live_count(), 30u);
  EXPECT_EQ(Bar(), 2);  // the Down typed while the screen showed
  EXPECT_EQ(t.term.frame().at(1, 1), (Cell{0xC9, t.term.Attr(1, 1)}));  // no delete prompt
  t.ExpectSound();
}

TEST_F(BrowseTest, DeletingTheOnlyRecordOpensTheAddForm) {
  t.AddPerson("Smith", "John");
  // The delete, then Esc abandons the add form that follows: the browse ends.
  EXPECT_TRUE(Browse({kDel, kEnter, kEsc}));
  EXPECT_EQ(t.addres.live_count(), 0u);
}

TEST_F(BrowseTest, AbandonedFormLeavesThePageAsItWas) {
  AddNumbered(20);
  EXPECT_FALSE(Browse({kDown}));
  platform::Frame before = t.term.frame();
  EXPECT_FALSE(Browse({kDown, kEnter, kCtrlEsc}));
  EXPECT_EQ(t.term.frame().cells, before.cells);
}

TEST_F(BrowseTest, CtrlEscAndEscLeave) {
  AddNumbered(3);
  EXPECT_TRUE(Browse({kCtrlEsc}));
  EXPECT_TRUE(Browse({"n0", kEsc}));
  EXPECT_EQ(t.screen.window_count(), 0);
}

TEST_F(BrowseTest, FirstNameBrowseOrdersByFirstThenLastName) {
  t.AddPerson("Young", "Ann");
  t.AddPerson("Adams", "Bob");
  t.AddPerson("Baker", "Ann");
  EXPECT_FALSE(Browse({}, "SHO_FNAME"));
  EXPECT_EQ(t.term.RowText(2).substr(27, 26), "Show Address By FIRST NAME");
  EXPECT_EQ(t.term.RowText(3).substr(29, 7), "LOCATE:");
  EXPECT_EQ(t.term.RowText(5).substr(2, 75),
            "FIRST NAME      LAST NAME       ADDRESS                        PHONE NUMBER");
  std::vector<std::string> first = Names();
  EXPECT_EQ(first[0], "Ann");
  EXPECT_EQ(first[1], "Ann");
  EXPECT_EQ(first[2], "Bob");
  EXPECT_EQ(store::TrimRight(t.term.RowText(6).substr(18, 15)), "Baker");
  EXPECT_EQ(store::TrimRight(t.term.RowText(7).substr(18, 15)), "Young");
  EXPECT_FALSE(Browse({"b"}, "SHO_FNAME"));
  ASSERT_GT(Bar(), 0);
  EXPECT_EQ(store::TrimRight(t.term.RowText(5 + Bar()).substr(18, 15)), "Adams");
  EXPECT_EQ(t.term.frame().cursor_col, 38);  // the locate line starts at column 37
}

}  // namespace
}  // namespace rollbook
