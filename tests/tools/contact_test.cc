/*
 * Checks how FitContact turns a Contact of free-length UTF-8 values into a record of fixed,
 * blank-padded fields, a memo, a label and a list of notes. A value that does not fit is cut,
 * moved to the memo or left empty, depending on its field. The tests compare the notes as well as
 * the fields, so a loss that goes unreported fails just as a wrong field does. FitMemo, which
 * wraps text into the memo's lines, is also called directly.
 */
#include "tools/contacts/contact.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/contacts/phone.h"

namespace rollbook::tools {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// `n` counts from 1. The line comes back at its full 30 characters, so callers trim it unless they
// check the padding.
std::string Line(const store::Memo& memo, int n) {
  return std::string(store::View(store::MemoLine(memo, n)));
}

TEST(FitContact, ReportsEveryCutSubstitutionAndDrop) {
  Contact c;
  c.last_name = "Featherstonehaugh";
  c.first_name = "Zo\xC3\xAB";
  c.street = "12 Queen\xE2\x80\x99s Road";
  c.locality = "Toronto";
  c.region = "ON";
  c.postal_code = "M5V 2T6 X";
  c.phones = {{"work", "+44 20 7946 0958"}, {"home", "+1 416 555 1234"}, {"", "555-9999"}};
  c.birthday = ParseBirthday("--10-31");
  c.dropped = {"EMAIL: zoe@example.com"};
  ImportedRecord r = FitContact(c);

  EXPECT_EQ(store::View(r.record.LNAME), "Featherstonehau");
  // The accented letter has a byte of its own and makes no note, unlike the curly apostrophe in
  // the street, which is replaced and reported.
  EXPECT_EQ(store::View(r.record.FNAME), "Zo\x89            ");
  EXPECT_EQ(store::TrimRight(store::View(r.record.ADDRESS)), "12 Queen's Road");
  EXPECT_EQ(store::TrimRight(store::View(r.record.CITY_PROV)), "Toronto, ON");
  EXPECT_EQ(store::View(r.record.POSTALCODE), "M5V 2T6");
  EXPECT_EQ(store::View(r.record.PHONE), "(416)555-1234");  // the first number that fits
  EXPECT_EQ(r.record.BIRTHDATE, 0);
  // A number kept in the memo takes a line of its own, led by its type; without a type the line
  // starts with a bare "Tel:".
  EXPECT_EQ(store::TrimRight(Line(r.memo, 1)), "Tel work: +44 20 7946 0958");
  EXPECT_EQ(store::TrimRight(Line(r.memo, 2)), "Tel: 555-9999");
  // The label keeps the names as given, neither cut to 15 characters nor converted from UTF-8.
  EXPECT_EQ(r.label, "Featherstonehaugh, Zo\xC3\xAB");
  EXPECT_THAT(
      r.notes,
      ElementsAre("LNAME cut to 15 characters: \"Featherstonehau\" (given \"Featherstonehaugh\")",
                  "ADDRESS: \"\xE2\x80\x99\" written as \"'\"",
                  "POSTALCODE cut to 7 characters: \"M5V 2T6\" (given \"M5V 2T6 X\")",
                  "BIRTHDATE: birthday \"--10-31\" has no year; left empty",
                  "PHONE: \"+44 20 7946 0958\" does not fit (###)###-####; kept in the memo",
                  "PHONE: country code +1 of \"+1 416 555 1234\" dropped",
                  "PHONE: one number only; \"555-9999\" kept in the memo",
                  "dropped EMAIL: zoe@example.com"));
}

TEST(FitContact, ANumberOfAnotherCountryGoesWholeToTheMemo) {
  // Each of these has ten digits, so counting digits alone would turn "+47 912 34 567" into
  // (479)123-4567. The foreign country code or the leading 0 must keep them out of PHONE.
  for (const char* number : {"+47 912 34 567", "+49 711 555 01", "tel:+33-1-23-45-67-8",
                             "0711 555 123", "01 23 45 67 89"}) {
    Contact c;
    c.last_name = "Berg";
    c.phones = {{"cell", number}, {"home", "(416) 555-1234"}};
    ImportedRecord r = FitContact(c);
    std::string given = TelUriToText(number);
    EXPECT_EQ(store::View(r.record.PHONE), "(416)555-1234") << number;
    EXPECT_EQ(store::TrimRight(Line(r.memo, 1)), "Tel cell: " + given) << number;
    EXPECT_THAT(r.notes, ElementsAre("PHONE: \"" + given +
                                     "\" does not fit (###)###-####; kept in the memo"))
        << number;
  }
}

TEST(FitContact, AHugeValueIsQuotedByItsStartAndItsLength) {
  Contact c;
  std::string word = "Lorem\xC3\xA9 ";  // 7 characters, 8 bytes
  // 400 words of 7 characters make the 2800 expected below, and the 7 characters of "TITLE: "
  // bring the last note to 2807.
  for (int i = 0; i < 400; ++i) c.last_name += word;
  for (int i = 0; i < 1000; ++i) c.note_lines.push_back(word + word + word + word);
  c.dropped = {"TITLE: " + c.last_name};
  ImportedRecord r = FitContact(c);
  // The cut counts characters, not UTF-8 bytes: 7 + 7 + 1 = 15, though the same text takes 17
  // bytes in UTF-8.
  EXPECT_EQ(store::View(r.record.LNAME), "Lorem\x82 Lorem\x82 L");
  ASSERT_EQ(r.notes.size(), 3u);
  EXPECT_THAT(r.notes[0], ::testing::StartsWith("LNAME cut to 15 characters: \"Lorem\xC3\xA9 "
                                                "Lorem\xC3\xA9 L\" (given \"Lorem\xC3\xA9 "));
  EXPECT_THAT(r.notes[0], ::testing::EndsWith("Lorem\xC3\xA9...\" (2800 characters in all))"));
  // Each wrapped line is "Loreme Loreme Loreme Loreme" (27 characters): 993 lines cut, joined
  // by " / ".
  EXPECT_THAT(r.notes[1], ::testing::StartsWith("COMMENTS cut to 7 lines of 30: dropped \""));
  // 993 lines of 27 characters are 26811, and 992 separators of 3 add 2976, which makes 29787.
  EXPECT_THAT(r.notes[1], ::testing::EndsWith("...\" (29787 characters in all)"));
  EXPECT_THAT(r.notes[2], ::testing::StartsWith("dropped TITLE: Lorem\xC3\xA9 "));
  EXPECT_THAT(r.notes[2], ::testing::EndsWith("... (2807 characters in all)"));
  // size() counts bytes, so the bound must also cover two-byte letters and the words around the
  // quoted text.
  for (const std::string& note : r.notes) EXPECT_LT(note.size(), 2 * kQuotedCharacters);
  EXPECT_LT(r.label.size(), 2 * kQuotedCharacters);
}

// The formatted name goes undivided into LNAME and FNAME stays blank. Without a formatted name the
// organisation's first part takes its place and only the further units are reported; with one, the
// whole ORG is reported as dropped.
TEST(FitContact, WithoutNamesOneNameIsKeptWhole) {
  struct {
    const char* fn;
    std::vector<std::vector<std::string>> orgs;
    const char* street;
    const char* lname;
    std::vector<std::string> notes;
  } cases[] = {
      {"ACME Inc.", {}, "", "ACME Inc.", {}},  // not "Inc., ACME"
      {"", {{"Acme Plumbing", "Drains"}}, "", "Acme Plumbing", {"dropped ORG units: Drains"}},
      {"ABC Marketing",
       {{"ABC, Inc.", "North American Division", "Marketing"}},
       "",
       "ABC Marketing",
       {"dropped ORG: ABC, Inc.; North American Division; Marketing"}},
      {"Featherstonehaugh & Sons Ltd",
       {},
       "",
       "Featherstonehau",
       {"LNAME cut to 15 characters: \"Featherstonehau\" (given \"Featherstonehaugh & Sons "
        "Ltd\")"}},
      // The formatted name export writes for a record without names is not a name.
      {"9 Nameless Rd", {}, "9 Nameless Rd", "", {}},
      {"(no name)", {}, "", "", {}},
  };
  for (const auto& c : cases) {
    Contact contact;
    contact.formatted_name = c.fn;
    contact.organisations = c.orgs;
    contact.street = c.street;
    ImportedRecord r = FitContact(contact);
    EXPECT_EQ(store::TrimRight(store::View(r.record.LNAME)), c.lname) << c.fn;
    EXPECT_EQ(store::TrimRight(store::View(r.record.FNAME)), "") << c.fn;
    EXPECT_EQ(r.notes, c.notes) << c.fn;
  }
}

// Three spellings of one day give the same number, and a time after the date is ignored without a
// note. A refused birthday leaves 0 and exactly one note, whose reason tells a real date out of
// range (1700-01-01) from one that does not exist (1959-02-30).
TEST(FitContact, BirthdaysOutsideTheDatesAreLeftEmpty) {
  struct {
    const char* text;
    int32_t day;
    const char* note;
  } cases[] = {
      {"1959-10-31", 58015, nullptr},
      {"19591031", 58015, nullptr},
      {"1959-10-31T00:00:00Z", 58015, nullptr},
      {"1700-01-01", 0,
       "BIRTHDATE: birthday \"1700-01-01\" is outside the years 1801 to 2099; left empty"},
      {"1959-02-30", 0, "BIRTHDATE: birthday \"1959-02-30\" is not a date; left empty"},
      {"October", 0, "BIRTHDATE: birthday \"October\" cannot be read; left empty"},
      {"--1031", 0, "BIRTHDATE: birthday \"--1031\" has no year; left empty"},
  };
  for (const auto& c : cases) {
    Contact contact;
    contact.last_name = "X";
    // The parsed birthday has to carry its original text even when it cannot be read, because the
    // note quotes it.
    contact.birthday = ParseBirthday(c.text);
    ImportedRecord r = FitContact(contact);
    EXPECT_EQ(r.record.BIRTHDATE, c.day) << c.text;
    if (c.note) {
      EXPECT_THAT(r.notes, ElementsAre(c.note));
    } else {
      EXPECT_THAT(r.notes, IsEmpty()) << c.text;
    }
  }
}

TEST(FitMemo, WrapsAtWordsKeepsBlankLinesAndCutsAfterSeven) {
  std::vector<std::string> notes;
  store::Memo memo = FitMemo({"The quick brown fox jumps over the lazy dog", "", "  indented", "a",
                              "b", "c", "d", "lost line"},
                             &notes);
  // These words fill exactly 30 characters, and the blank at the break is not carried to the next
  // line.
  EXPECT_EQ(Line(memo, 1), "The quick brown fox jumps over");
  EXPECT_EQ(Line(memo, 2), "the lazy dog                  ");
  EXPECT_EQ(Line(memo, 3), std::string(30, ' '));
  EXPECT_EQ(store::TrimRight(Line(memo, 4)), "  indented");
  EXPECT_EQ(store::TrimRight(Line(memo, 7)), "c");
  EXPECT_THAT(notes, ElementsAre("COMMENTS cut to 7 lines of 30: dropped \"d / lost line\""));

  // Emptied so that the check below speaks of the second call alone.
  notes.clear();
  memo = FitMemo({std::string(45, 'x')}, &notes);  // no blank: cut hard at 30
  EXPECT_EQ(Line(memo, 1), std::string(30, 'x'));
  EXPECT_EQ(store::TrimRight(Line(memo, 2)), std::string(15, 'x'));
  EXPECT_THAT(notes, IsEmpty());
}

}  // namespace
}  // namespace rollbook::tools
