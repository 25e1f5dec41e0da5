#include "update/update_form.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/day_number.h"
#include "platform/keys.h"
#include "screen/formats.h"
#include "tests/support/test_program.h"

namespace rollbook {
namespace {

using namespace platform;  // key codes

constexpr ProcedureEntry kProcedures[] = {{"UPD_ADDRES", UPD_ADDRES}};

class UpdateFormTest : public ::testing::Test {
 protected:
  UpdateFormTest() : t(kProcedures) {}

  // Runs the form with ACTION `action`; true when it returned, false when it waited for more keys
  // than the script had (the frame is then the one shown while it waits).
  bool Form(int16_t action) {
    t.program.globals.ACTION = action;
    try {
      t.Run("UPD_ADDRES");
      return true;
    } catch (const ScriptExhausted&) {
      return false;
    }
  }
  // A cell of the form, by window-relative row and column (the window is at row 2, column 14).
  std::string Text(int row, int col, int n) { return t.term.RowText(row + 1).substr(col + 12, n); }
  uint8_t Attr(int row, int col) { return t.term.Attr(row + 1, col + 13); }

  // Reads record `n` into the buffer, as a browse does before a change or delete.
  void Load(int32_t n) {
    t.addres.Get(n);
    ASSERT_EQ(t.addres.error(), 0);
  }

  testing::TestProgram t;
};

TEST_F(UpdateFormTest, LayoutAndColours) {
  EXPECT_FALSE(Form(1));
  EXPECT_EQ(Text(1, 1, 55), "\xC9" + std::string(53, '\xCD') + "\xBB");
  EXPECT_EQ(Attr(1, 1), 0x0E);
  EXPECT_EQ(Text(2, 20, 15), "Update Rollbook");
  EXPECT_EQ(Attr(2, 20), 0x0D);
  EXPECT_EQ(Text(5, 6, 14), "Last Name    :");
  EXPECT_EQ(Text(11, 6, 14), "Phone Number :");
  EXPECT_EQ(Text(15, 6, 14), "Last updated :");
  EXPECT_EQ(Attr(5, 6), 0x0A);
  EXPECT_EQ(Text(3, 14, 30), screen::CENTRE_TEXT("Record will be Added", 30));
  EXPECT_EQ(Attr(3, 14), 0x0F);
  EXPECT_EQ(Attr(5, 21), 0x1F);  // Last Name is being edited
  EXPECT_EQ(Attr(6, 21), 0x0B);
  EXPECT_EQ(Attr(16, 21), 0x0B);
  EXPECT_EQ(Text(23, 1, 55), "\xC8" + std::string(53, '\xCD') + "\xBC");
}

TEST_F(UpdateFormTest, AddThroughEveryFieldCommitsAtTheLastOne) {
  t.term.Type("Smith");
  t.term.Press(kEnter);
  t.term.Type("John");
  t.term.Press(kEnter);
  t.term.Type("12 Elm Street");
  t.term.Press(kEnter);
  t.term.Type("  Toronto ON");  // leading blanks are removed
  t.term.Press(kEnter);
  t.term.Type("m5v2t6");  // upper case
  t.term.Press(kEnter);
  t.term.Type("4165551212");
  t.term.Press(kEnter);
  t.term.Type("103159");
  t.term.Press(kEnter);
  t.term.Type("Dec 2026");
  t.term.Press(kEnter);
  t.term.Type("Met at the conference");
  t.term.Press(kEnter);  // leaves the memo: the commit follows
  EXPECT_TRUE(Form(1));
  EXPECT_EQ(t.program.globals.ACTION, 0);
  ASSERT_EQ(t.addres.live_count(), 1u);
  t.addres.Get(1);
  const store::AddressRecord& r = t.addres.ADD;
  EXPECT_EQ(store::View(r.LNAME), "Smith          ");
  EXPECT_EQ(store::View(r.CITY_PROV).substr(0, 11), "Toronto ON ");
  EXPECT_EQ(store::View(r.POSTALCODE), "M5V2T6 ");
  EXPECT_EQ(store::View(r.PHONE), "(416)555-1212");
  EXPECT_EQ(r.BIRTHDATE, 58015);  // 31 October 1959
  EXPECT_EQ(store::View(t.addres.COMMENTS).substr(0, 22), "Met at the conference ");
  t.ExpectSound();
}

TEST_F(UpdateFormTest, CtrlEscLeavesWithActionUnchangedAndTheFileUntouched) {
  int32_t n = t.AddPerson("Smith", "John");
  Load(n);
  t.term.Type("Jones");
  t.term.Press(kEnter);
  t.term.Press(kCtrlEsc);
  EXPECT_TRUE(Form(2));
  EXPECT_EQ(t.program.globals.ACTION, 2);
  EXPECT_EQ(store::View(t.addres.ADD.LNAME).substr(0, 5), "Jones");  // the buffer keeps the edit
  t.addres.Get(n);
  EXPECT_EQ(store::View(t.addres.ADD.LNAME).substr(0, 5), "Smith");
}

TEST_F(UpdateFormTest, EscInLastNameLeavesAndInALaterFieldGoesBack) {
  t.term.Type("Smith");
  t.term.Press(kEnter);
  t.term.Press(kEsc);  // First Name -> back to Last Name
  EXPECT_FALSE(Form(1));
  EXPECT_EQ(Attr(5, 21), 0x1F);
  t.term.Type("Smith");
  t.term.Press(kEnter);
  t.term.Press(kEsc);
  t.term.Press(kEsc);  // Last Name -> the form is left
  EXPECT_TRUE(Form(1));
  EXPECT_EQ(t.program.globals.ACTION, 1);
  EXPECT_EQ(t.addres.live_count(), 0u);
}

TEST_F(UpdateFormTest, CtrlEnterCommitsOnlyWithBothNames) {
  t.term.Press(kCtrlEnter);  // Last Name blank: the cursor stays there
  EXPECT_FALSE(Form(1));
  EXPECT_EQ(Attr(5, 21), 0x1F);
  EXPECT_EQ(t.addres.live_count(), 0u);

  t.term.Type("Smith");
  t.term.Press(kEnter);
  t.term.Type("John");
  t.term.Press(kCtrlEnter);
  EXPECT_TRUE(Form(1));
  EXPECT_EQ(t.addres.live_count(), 1u);
}

TEST_F(UpdateFormTest, CtrlEnterOnAnImpossibleBirthDateStopsThereInsteadOfDroppingIt) {
  int32_t n = t.AddPerson("Smith", "John");
  t.addres.ADD.BIRTHDATE = 58015;  // 31 October 1959
  t.addres.Put();
  ASSERT_EQ(t.addres.error(), 0);
  // Change: through to Birthdate, blank it, type 13/45/99 and commit with Ctrl-Enter.
  auto to_birthdate_and_type = [&](std::string_view date) {
    Load(n);
    for (int i = 0; i < 6; ++i) t.term.Press(kEnter);
    for (int i = 0; i < 8; ++i) t.term.Press(kDel);
    t.term.Type(date);
  };
  to_birthdate_and_type("134599");
  t.term.Press(kCtrlEnter);
  EXPECT_FALSE(Form(2));  // the form waits in Birthdate
  EXPECT_EQ(Text(13, 21, 8), "13/45/99");
  EXPECT_EQ(Attr(13, 21), 0xB0);  // being edited
  EXPECT_EQ(t.term.beeps(), 1);
  t.addres.Get(n);
  EXPECT_EQ(t.addres.ADD.BIRTHDATE, 58015);

  // Ctrl-Esc still abandons the form, the record as it was.
  to_birthdate_and_type("134599");
  t.term.Press(kCtrlEsc);
  EXPECT_TRUE(Form(2));
  EXPECT_EQ(t.program.globals.ACTION, 2);
  t.addres.Get(n);
  EXPECT_EQ(t.addres.ADD.BIRTHDATE, 58015);

  // A possible date is taken by Ctrl-Enter and committed.
  to_birthdate_and_type("050559");
  t.term.Press(kCtrlEnter);
  EXPECT_TRUE(Form(2));
  EXPECT_EQ(t.program.globals.ACTION, 0);
  t.addres.Get(n);
  EXPECT_EQ(t.addres.ADD.BIRTHDATE, 57836);  // 5 May 1959
  t.ExpectSound();
}

// The form shows a birth date as mm/dd/yy. Changing another field and saving must keep the stored
// day whatever its century.
TEST_F(UpdateFormTest, AChangeElsewhereKeepsTheBirthDateOfAnyCentury) {
  std::vector<std::pair<int32_t, int32_t>> people;  // record, birth day
  for (platform::Date d :
       {platform::Date{2005, 5, 12}, platform::Date{2000, 2, 29}, platform::Date{1900, 2, 28},
        platform::Date{1801, 1, 1}, platform::Date{2099, 12, 31}, platform::Date{2026, 12, 25}}) {
    people.emplace_back(0, *platform::DayNumber(d.year, d.month, d.day));
  }
  for (int32_t day = platform::kFirstValidDay; day <= platform::kLastValidDay; day += 4999)
    people.emplace_back(0, day);
  for (auto& [record, day] : people) {
    record = t.AddPerson("Smith", "John", "416-555-12");
    t.addres.ADD.BIRTHDATE = day;
    t.addres.Put();
    ASSERT_EQ(t.addres.error(), 0);
  }
  for (const auto& [record, day] : people) {
    Load(record);
    for (int i = 0; i < 8; ++i) t.term.Press(kEnter);  // to COMMENTS
    t.term.Type("Called");
    t.term.Press(kCtrlEnter);
    ASSERT_TRUE(Form(2));
    t.addres.Get(record);
    EXPECT_EQ(t.addres.ADD.BIRTHDATE, day) << screen::FormatDate(day);
    EXPECT_EQ(store::View(t.addres.ADD.PHONE), "416-555-12   ");
    EXPECT_EQ(store::View(t.addres.COMMENTS).substr(0, 7), "Called ");
  }
  t.ExpectSound();
}

TEST_F(UpdateFormTest, DeletePromptKeys) {
  int32_t n = t.AddPerson("Smith", "John");
  Load(n);
  t.term.Type("x");  // another key beeps; the prompt stays
  EXPECT_FALSE(Form(3));
  EXPECT_EQ(t.term.beeps(), 1);
  EXPECT_EQ(Text(3, 14, 30), screen::CENTRE_TEXT("Press Enter to Delete", 30));

  Load(n);
  t.term.Press(kEsc);  // leaves without deleting
  EXPECT_TRUE(Form(3));
  EXPECT_EQ(t.program.globals.ACTION, 3);
  EXPECT_EQ(t.addres.live_count(), 1u);

  Load(n);
  t.term.Press(kEnter);
  EXPECT_TRUE(Form(3));
  EXPECT_EQ(t.program.globals.ACTION, 0);
  EXPECT_EQ(t.addres.live_count(), 0u);
  t.ExpectSound();
}

TEST_F(UpdateFormTest, FailedChangeShowsTheStopMessageCutTo32) {
  t.AddPerson("Smith", "John");
  t.addres.ClearBuf();  // no current record: the change fails
  t.addres.Get(0);
  store::Assign(t.addres.ADD.LNAME, "Smith");
  store::Assign(t.addres.ADD.FNAME, "John");
  t.term.Press(kCtrlEnter);
  EXPECT_TRUE(Form(2));
  ASSERT_EQ(t.stop.messages.size(), 1u);
  EXPECT_EQ(t.stop.messages[0], "Error: RECORD NOT AVAILABLE Chan");
  EXPECT_EQ(t.program.globals.ACTION, 0);
}

TEST_F(UpdateFormTest, ADuplicatePersonIsAdded) {
  t.AddPerson("Smith", "John", "(416)555-1212");
  t.addres.ClearBuf();
  store::Assign(t.addres.ADD.LNAME, "Smith");
  store::Assign(t.addres.ADD.FNAME, "John");
  store::Assign(t.addres.ADD.PHONE, "(416)555-1212");
  t.term.Press(kCtrlEnter);
  EXPECT_TRUE(Form(1));
  EXPECT_EQ(t.addres.live_count(), 2u);
  t.ExpectSound();
}

}  // namespace
}  // namespace rollbook
