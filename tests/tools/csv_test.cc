/*
 * Checks contact import and export at three depths. ParseCsv and CsvRow are held to raw cells;
 * ReadCsvContacts turns text into a layout and contacts, with reader_notes and dropped telling
 * what was changed or left over; FitContact then puts a contact into the fixed-width record and
 * memo, with notes of its own. The layout tests go through that last step, since only there can it
 * be seen which stored field a column ends up in. The number of contacts is asserted before one is
 * indexed, so a failed read ends the test instead of reading past the vector.
 */
#include "tools/contacts/csv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

#include "platform/day_number.h"
#include "tests/tools/contact_fixtures.h"
#include "tools/contacts/testing/whole_text.h"
#include "tools/contacts/vcard.h"
#include "tools/text/utf8.h"
#include "tools/text/utf8_check.h"

namespace rollbook::tools {
namespace {

using namespace fixtures;  // NOLINT

using ::testing::Contains;
using ::testing::ElementsAre;

TEST(ParseCsv, QuotesSeparatorsAndLineBreaks) {
  // The text ends in two line breaks, yet two rows are expected: the empty line at the end makes
  // no row. The empty cell between two commas does count, as "" in the second row.
  auto rows = ParseCsv("a,\"b,c\",\"say \"\"hi\"\"\"\r\n\"two\nlines\",,x\n\n");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_THAT(rows[0], ElementsAre("a", "b,c", "say \"hi\""));
  EXPECT_THAT(rows[1], ElementsAre("two\nlines", "", "x"));
  // Only cells holding a comma, quote or line break are quoted. The last cell, two quotes and an
  // x, has each quote doubled to four and one more put at either end: five quotes, x, one quote.
  EXPECT_EQ(CsvRow({"a", "b,c", "say \"hi\"", "two\nlines", "\"\"x"}),
            "a,\"b,c\",\"say \"\"hi\"\"\",\"two\nlines\",\"\"\"\"\"x\"\r\n");
}

TEST(ReadCsvContacts, AnUnclosedQuoteDoesNotSwallowTheRowsAfterIt) {
  CsvContacts csv = ReadCsvContacts(
      "Given Name,Family Name,Notes\r\n"
      "Ann,Lee,\"Owes me \r\n"
      "Bob,Ray,tall\r\n"
      "Cy,Orr,\"short\"\r\n");
  ASSERT_EQ(csv.contacts.size(), 3u);
  // The fallback keeps the cell's opening quote and its trailing blank, so nothing typed is lost.
  EXPECT_THAT(csv.contacts[0].note_lines, ElementsAre("\"Owes me "));
  EXPECT_THAT(csv.contacts[0].reader_notes,
              ElementsAre("a quote in this row is not closed before the end of the file: it was "
                          "read as a quote mark, the lines after it as rows (the file may have "
                          "been cut short)"));
  EXPECT_EQ(csv.contacts[1].last_name, "Ray");
  EXPECT_THAT(csv.contacts[1].note_lines, ElementsAre("tall"));
  EXPECT_EQ(csv.contacts[2].last_name, "Orr");
  // Quoting still works after the fallback: this properly closed cell loses its quotes and gets no
  // note.
  EXPECT_THAT(csv.contacts[2].note_lines, ElementsAre("short"));
  EXPECT_THAT(csv.contacts[2].reader_notes, ::testing::IsEmpty());
}

TEST(ReadCsvContacts, LeadingBlanksLeftOutAreReported) {
  CsvContacts csv = ReadCsvContacts("Given Name,Family Name,Nickname\r\n  Lead,Lee, Al\r\n");
  ASSERT_EQ(csv.contacts.size(), 1u);
  EXPECT_EQ(csv.contacts[0].first_name, "Lead");
  // ElementsAre wants exactly this one note, so the blank before "Al" in the Nickname cell must
  // not add a second.
  EXPECT_THAT(csv.contacts[0].reader_notes,
              ElementsAre("Given Name: leading blanks of \"  Lead\" left out"));
  std::vector<Contact> cards = ReadVcards(
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:  Lead;Ann;;;\r\nFN:Ann Lead\r\n"
      "ADR:;;\t1 Main St;Town;;;\r\nEND:VCARD\r\n");
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].last_name, "Lead");
  // The tab before the street counts as a blank too, and the note shows the value as it stood
  // before trimming.
  EXPECT_THAT(cards[0].reader_notes,
              ElementsAre("N: leading blanks of \"  Lead\" left out",
                          "ADR: leading blanks of \"\t1 Main St\" left out"));
}

TEST(ReadCsvContacts, CellsBeyondTheHeaderAreReported) {
  CsvContacts csv = ReadCsvContacts(
      "Given Name,Family Name\r\n"
      "Ann,Lee,ann@example.com,, +1 416 555 0100 \r\n");
  ASSERT_EQ(csv.contacts.size(), 1u);
  // The empty fourth cell is not reported but is still counted, so the phone number is cell 5. The
  // blanks around that number are trimmed in the report.
  EXPECT_THAT(csv.contacts[0].dropped,
              ElementsAre("cell 3 (the header has 2 columns): ann@example.com",
                          "cell 5 (the header has 2 columns): +1 416 555 0100"));
}

TEST(ReadCsvContacts, GoogleLayout) {
  CsvContacts csv = ReadCsvContacts(kGoogle);
  ASSERT_EQ(csv.layout, CsvLayout::kGoogle);
  ASSERT_EQ(csv.contacts.size(), 1u);
  ImportedRecord r = FitContact(csv.contacts[0]);
  EXPECT_EQ(store::TrimRight(store::View(r.record.LNAME)), "Lee");
  EXPECT_EQ(store::TrimRight(store::View(r.record.ADDRESS)), "1 Bay St");
  EXPECT_EQ(store::TrimRight(store::View(r.record.CITY_PROV)), "Vancouver, BC");
  // Compared without TrimRight, unlike the text fields: the 13 characters must fill the whole
  // field.
  EXPECT_EQ(store::View(r.record.PHONE), "(604)555-0100");
  EXPECT_EQ(r.record.BIRTHDATE, *platform::DayNumber(1970, 5, 4));
  EXPECT_EQ(store::TrimRight(store::View(r.record.MISCELLANEOU)), "from the old book");
  // Memo lines are asked for by number from 1. The notes' own lines come first, and the phone and
  // email that have no field in the record follow as labelled lines.
  EXPECT_EQ(store::TrimRight(store::View(store::MemoLine(std::as_const(r.memo), 2))), "Line 2");
  EXPECT_EQ(store::TrimRight(store::View(store::MemoLine(std::as_const(r.memo), 3))),
            "Tel Work: 604 555 0199");
  EXPECT_EQ(store::TrimRight(store::View(store::MemoLine(std::as_const(r.memo), 4))),
            "Email Home: ann@example.com");
  EXPECT_THAT(r.notes, Contains("dropped country: Canada"));
}

TEST(ReadCsvContacts, OutlookLayout) {
  CsvContacts csv = ReadCsvContacts(kOutlook);
  ASSERT_EQ(csv.layout, CsvLayout::kOutlook);
  ASSERT_EQ(csv.contacts.size(), 2u);
  ImportedRecord bob = FitContact(csv.contacts[0]);
  EXPECT_EQ(store::TrimRight(store::View(bob.record.FNAME)), "Bob J");
  EXPECT_EQ(store::TrimRight(store::View(bob.record.ADDRESS)), "5 Home Ave, Apt 2");
  EXPECT_EQ(store::TrimRight(store::View(bob.record.CITY_PROV)), "Dartmouth, NS");
  EXPECT_EQ(store::View(bob.record.PHONE), "(902)555-0122");  // the home number first
  EXPECT_EQ(bob.record.BIRTHDATE, *platform::DayNumber(1966, 7, 4));
  // The record has room for one address. The home address takes it, so the business one must show
  // up in the notes rather than vanish.
  EXPECT_THAT(bob.notes, Contains("dropped business address: 9 Work Rd, Halifax"));
  EXPECT_THAT(bob.notes, Contains("dropped Title: Mr."));
  EXPECT_THAT(bob.notes, Contains("dropped ORG: Acme"));
  ImportedRecord cy = FitContact(csv.contacts[1]);
  EXPECT_EQ(cy.record.BIRTHDATE, 0);  // Outlook's empty date
  // An empty date is no loss, so it gives no note; compare the birthday without a year in the
  // Thunderbird test, which leaves the same 0 but is reported.
  EXPECT_TRUE(cy.notes.empty());
}

TEST(ReadCsvContacts, ThunderbirdLayout) {
  CsvContacts csv = ReadCsvContacts(kThunderbird);
  ASSERT_EQ(csv.layout, CsvLayout::kThunderbird);
  ASSERT_EQ(csv.contacts.size(), 1u);
  ImportedRecord r = FitContact(csv.contacts[0]);
  EXPECT_EQ(store::View(r.record.PHONE), "(506)555-0133");
  EXPECT_EQ(store::TrimRight(store::View(r.record.POSTALCODE)), "E1C 4B1");
  EXPECT_EQ(r.record.BIRTHDATE, 0);
  // A day and month alone cannot make a day number, so the field stays 0 and the note quotes the
  // text that was given up.
  EXPECT_THAT(r.notes, Contains("BIRTHDATE: birthday \"--12-25\" has no year; left empty"));
  EXPECT_THAT(r.notes, Contains("dropped Nickname: dk"));
}

TEST(ReadCsvContacts, UnknownHeaderAndWindows1252) {
  EXPECT_EQ(ReadCsvContacts("foo,bar\r\n1,2\r\n").layout, CsvLayout::kUnknown);
  // Semicolons separate the cells here, and the header must still be recognised. Byte E9 is e
  // acute in Windows-1252 and byte 96 an en dash; neither is valid UTF-8 where it stands, so they
  // are expected back as C3 A9 and E2 80 93.
  CsvContacts csv = ReadCsvContacts(
      "First Name;Last Name;Home Street\r\nRen\xE9;D\x96"
      "x;\r\n");
  ASSERT_EQ(csv.layout, CsvLayout::kOutlook);
  ASSERT_EQ(csv.contacts.size(), 1u);
  EXPECT_EQ(csv.contacts[0].first_name, "Ren\xC3\xA9");
  EXPECT_EQ(csv.contacts[0].last_name, "D\xE2\x80\x93x");
  EXPECT_THAT(csv.contacts[0].reader_notes,
              ElementsAre("not UTF-8, read as Windows-1252: First Name, Last Name"));
}

// One row written in Windows-1252 among UTF-8 rows: each cell is read by what it is.
TEST(ReadCsvContacts, EachCellIsReadInItsOwnEncoding) {
  // The literal is broken after \xA9 because a hex escape takes in every hex digit that follows,
  // and the "e" of the name would become part of it.
  CsvContacts csv = ReadCsvContacts(
      "Given Name,Family Name,Notes\r\n"
      "L\xC3\xA9"
      "e,Fran\xC3\xA7ois,caf\xC3\xA9\r\n"
      "Ren\xE9,M\xFCller,caf\xC3\xA9\r\n");
  ASSERT_EQ(csv.contacts.size(), 2u);
  EXPECT_EQ(csv.contacts[0].first_name,
            "L\xC3\xA9"
            "e");
  EXPECT_EQ(csv.contacts[0].last_name, "Fran\xC3\xA7ois");
  EXPECT_THAT(csv.contacts[0].reader_notes, ::testing::IsEmpty());
  EXPECT_EQ(csv.contacts[1].first_name, "Ren\xC3\xA9");
  EXPECT_EQ(csv.contacts[1].last_name, "M\xC3\xBCller");
  EXPECT_THAT(csv.contacts[1].note_lines, ElementsAre("caf\xC3\xA9"));
  // Notes is missing from this list on purpose: that cell of the same row was valid UTF-8 and was
  // kept as it was.
  EXPECT_THAT(csv.contacts[1].reader_notes,
              ElementsAre("not UTF-8, read as Windows-1252: Given Name, Family Name"));
}

// The text's encoding is told by whether it is UTF-8: a U+FFFD written out is UTF-8 like any other
// character (a file once converted holds them), whole or cut between two pieces.
TEST(ReadCsvContacts, AReplacementCharacterIsUtf8) {
  CsvContacts csv =
      ReadCsvContacts("First Name;Last Name;Home Street\r\nRen\xC3\xA9;D\xEF\xBF\xBDx;\r\n");
  ASSERT_EQ(csv.contacts.size(), 1u);
  EXPECT_EQ(csv.contacts[0].first_name, "Ren\xC3\xA9");
  EXPECT_EQ(csv.contacts[0].last_name, "D\xEF\xBF\xBDx");

  // The cases sit on the edges of the encoding: U+FFFE is well formed though a noncharacter, C0 80
  // is an overlong form of NUL, ED A0 80 is a surrogate, and EF BF lacks its last byte, which only
  // the end of the text can reveal.
  const std::pair<std::string, bool> texts[] = {
      {"D\xEF\xBF\xBDx", true}, {"\xEF\xBF\xBD", true}, {"\xEF\xBF\xBE", true},
      {"D\xEF\xBFx", false},    {"D\x96x", false},      {"\xC0\x80", false},
      {"\xED\xA0\x80", false},  {"\xEF\xBF", false},    {"a\xF0\x9F\x98\x80", true},
  };
  for (const auto& [text, utf8] : texts) {
    EXPECT_EQ(IsValidUtf8(text), utf8) << text;
    // Cuts at 0 and at the full size feed an empty piece first or last. For the last text, 5 bytes
    // long, cuts 2, 3 and 4 fall inside the four-byte character, so the check must carry its state
    // from one Feed to the next.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      Utf8Check check;
      check.Feed(text.substr(0, cut));
      check.Feed(text.substr(cut));
      EXPECT_EQ(check.Finish(), utf8) << text << " cut at " << cut;
    }
  }
}

TEST(ReadCsvContacts, GoogleValuesAreSplitOneEach) {
  CsvContacts csv = ReadCsvContacts(kGoogleLabels);
  ASSERT_EQ(csv.layout, CsvLayout::kGoogle);
  ASSERT_EQ(csv.contacts.size(), 1u);
  ImportedRecord r = FitContact(csv.contacts[0]);
  EXPECT_EQ(store::View(r.record.PHONE), "(604)555-0100");
  EXPECT_EQ(store::TrimRight(store::View(store::MemoLine(std::as_const(r.memo), 1))),
            "Tel Mobile: +44 20 7946 0958");
  EXPECT_THAT(r.notes, Contains("dropped Labels: * myContacts"));
  EXPECT_THAT(r.notes, Contains("dropped Labels: Friends"));
  // Two addresses in one cell; the one label names both.
  EXPECT_EQ(store::TrimRight(store::View(store::MemoLine(std::as_const(r.memo), 2))),
            "Email Home: ann@example.com");
  EXPECT_EQ(store::TrimRight(store::View(store::MemoLine(std::as_const(r.memo), 3))),
            "Email Home: ann@work.example");
  // The formatted address adds its country to the parts.
  EXPECT_THAT(r.notes,
              Contains("dropped Address 1 - Formatted: 1 Bay St\nVancouver BC V6B 1A1\nCanada"));
  // The separator between Google's joined values must be gone from the notes, whichever column
  // they came from.
  for (const std::string& note : r.notes) EXPECT_EQ(note.find(":::"), std::string::npos) << note;
}

TEST(ReadCsvContacts, CategoriesAndGroupsAreReported) {
  struct {
    const char* csv;
    // Google's group list is split, so Friends has a note to itself, while the semicolon list
    // under Categories is reported as one value.
    const char* note;
  } cases[] = {
      {"First Name,Last Name,Home Street,Categories\r\nBob,Stone,5 Home Ave,Friends;Family\r\n",
       "dropped Categories: Friends;Family"},
      {"Given Name,Family Name,Group Membership\r\nAnn,Lee,* myContacts ::: Friends\r\n",
       "dropped Group Membership: Friends"},
      {"Given Name,Family Name,File As\r\nAnn,Lee,Lee Family\r\n", "dropped File As: Lee Family"},
  };
  for (const auto& c : cases) {
    CsvContacts csv = ReadCsvContacts(c.csv);
    ASSERT_EQ(csv.contacts.size(), 1u) << c.csv;
    EXPECT_THAT(FitContact(csv.contacts[0]).notes, Contains(c.note));
  }
}

TEST(GoogleCsv, RoundTripKeepsEveryField) {
  BookRecord r;
  store::Assign(r.record.LNAME, "O'Neil, Jr");
  // Byte 82 is e acute in code page 437, the encoding of the stored record. It has to come back as
  // the same byte after passing through the CSV text.
  store::Assign(r.record.FNAME, "Ren\x82");
  store::Assign(r.record.ADDRESS, "7 \"Quoted\" Lane");
  store::Assign(r.record.CITY_PROV, "Regina, SK");
  store::Assign(r.record.POSTALCODE, "S4P 3Y2");
  store::Assign(r.record.PHONE, "(306)555-0144");
  r.record.BIRTHDATE = *platform::DayNumber(1988, 2, 29);
  store::Assign(r.record.MISCELLANEOU, "misc, with comma");
  std::string memo = std::string("first") + std::string(25, ' ') + std::string(60, ' ') + "fourth";
  memo.copy(r.memo.data(), memo.size());
  CsvContacts csv = ReadCsvContacts(WriteGoogleCsvHeader() + WriteGoogleCsvRow(r));
  ASSERT_EQ(csv.layout, CsvLayout::kGoogle);
  ASSERT_EQ(csv.contacts.size(), 1u);
  ImportedRecord back = FitContact(csv.contacts[0]);
  // Whole structs are compared, so padding and fields left blank must match as well as the values
  // set above.
  EXPECT_EQ(back.record, r.record);
  EXPECT_EQ(back.memo, r.memo);
  // The message is evaluated only when the check fails, and then there is a first note to show.
  EXPECT_TRUE(back.notes.empty()) << back.notes[0];
}

}  // namespace
}  // namespace rollbook::tools
