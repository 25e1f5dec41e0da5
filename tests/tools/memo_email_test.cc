/*
 * Checks how e-mail addresses live as labelled lines inside the fixed-width memo, next to the free
 * note. EmailMemoLines turns a label and an address into lines, and MemoEmails and
 * MemoNoteLinesUtf8 split a memo back into addresses and note. The later tests send such memos
 * through FitContact, the vCard and the Google CSV forms, and compare what comes back. An address
 * is kept whole or not at all: one that cannot be kept gives no lines, or a note when the memo is
 * full.
 */
#include "tools/contacts/memo_email.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/contacts/contact.h"
#include "tools/contacts/csv.h"
#include "tools/contacts/testing/whole_text.h"
#include "tools/contacts/vcard.h"

namespace rollbook::tools {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Puts line i at offset i * kMemoLineWidth and leaves blanks elsewhere. Callers must keep each
// line within the width and the number of lines within the memo, because copy does not check the
// target.
store::Memo MemoOf(const std::vector<std::string>& lines) {
  store::Memo memo;
  memo.fill(' ');
  for (size_t i = 0; i < lines.size(); ++i) {
    lines[i].copy(memo.data() + i * store::kMemoLineWidth, lines[i].size());
  }
  return memo;
}

// The address is UTF-8 and the expected lines are code page 437 bytes; an empty list means that
// the address is refused.
struct LinesCase {
  const char* label;
  std::string address;
  std::vector<std::string> lines;
};

TEST(EmailMemoLines, OneLineWhenItFitsElseTheLabelThenTheAddress) {
  const LinesCase kCases[] = {
      {"", "jane@example.org", {"Email: jane@example.org"}},
      {"home", "jane@example.org", {"Email home: jane@example.org"}},
      {"work", "jane.doe@example.org", {"Email work:", "jane.doe@example.org"}},
      {"a: b", "x@y.z", {"Email a b: x@y.z"}},  // a colon would end the label
      {"",
       "abcdefghijklmnopqrstuvwxyz0123@example.org",
       {"Email:", "abcdefghijklmnopqrstuvwxyz0123", "@example.org"}},
      {"", "j\xC3\xBCrgen@example.de", {"Email: j\x81rgen@example.de"}},  // in code page 437
      {"", "jane doe@example.org", {}},                                   // a blank
      {"", "jane", {}},                                                   // no "@"
      {"", "@example.org", {}},
      {"", "\xE5\xBC\xA0@example.cn", {}},       // not in code page 437: not kept half right
      {"", std::string(250, 'a') + "@b.c", {}},  // longer than the memo
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EmailMemoLines(c.label, c.address), c.lines) << c.address;
  }
}

TEST(MemoEmails, ReadsEveryFormAndLeavesTheNote) {
  store::Memo memo = MemoOf({"Call after six", "Email home: jane@example.org",
                             "E-MAIL:", "abcdefghijklmnopqrstuvwxyz0123", "@example.org",
                             "email: not an address", "Email: ann@example.com"});
  std::vector<MemoEmail> emails = MemoEmails(memo);
  ASSERT_EQ(emails.size(), 3u);
  EXPECT_EQ(emails[0].label, "home");
  EXPECT_EQ(emails[0].address, "jane@example.org");
  EXPECT_EQ(emails[1].address, "abcdefghijklmnopqrstuvwxyz0123@example.org");
  // Lines count from 1: "E-MAIL:" is the third, and the count of 3 takes in the label line and
  // both address lines.
  EXPECT_EQ(emails[1].first_line, 3);
  EXPECT_EQ(emails[1].lines, 3);
  EXPECT_EQ(emails[2].address, "ann@example.com");
  EXPECT_THAT(MemoNoteLinesUtf8(memo), ElementsAre("Call after six", "email: not an address"));

  // A label line with nothing that makes an address after it is the note's.
  store::Memo lone = MemoOf({"Email work:", "see the other card"});
  EXPECT_THAT(MemoEmails(lone), IsEmpty());
  // The blank lines that fill the rest of the memo are not returned as part of the note.
  EXPECT_THAT(MemoNoteLinesUtf8(lone), ElementsAre("Email work:", "see the other card"));
}

// Three ways to label an address: a plain TYPE, a TYPE with PREF, and a grouped X-ABLabel.
// INTERNET and PREF must not end up as labels.
constexpr const char* kThreeEmails =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\n"
    "EMAIL;TYPE=INTERNET,HOME:jane@example.org\r\n"
    "EMAIL;TYPE=INTERNET,WORK;TYPE=PREF:jane.doe@work.example.com\r\n"
    "item1.EMAIL:jd@example.net\r\nitem1.X-ABLabel:club\r\n"
    "NOTE:Met at the fair\r\nEND:VCARD\r\n";

TEST(MemoEmails, ThreeAddressesImportAndExportWhole) {
  std::vector<Contact> contacts = ReadVcards(kThreeEmails);
  ASSERT_EQ(contacts.size(), 1u);
  ImportedRecord imported = FitContact(contacts[0]);
  EXPECT_THAT(imported.notes, IsEmpty());
  BookRecord r;
  r.record = imported.record;
  r.memo = imported.memo;
  // The preferred address first.
  std::vector<MemoEmail> emails = MemoEmails(r.memo);
  ASSERT_EQ(emails.size(), 3u);
  EXPECT_EQ(emails[0].address, "jane.doe@work.example.com");
  EXPECT_EQ(emails[0].label, "work");
  EXPECT_EQ(emails[1].label, "home");
  EXPECT_EQ(emails[2].label, "club");

  // The preference is carried by order alone from here on: the work address is written first,
  // without PREF, and has to come back first for the memos to match.
  std::string card = WriteVcard(r, "urn:uuid:1", VcardVersion::k40);
  EXPECT_NE(card.find("EMAIL;TYPE=work:jane.doe@work.example.com\r\n"), std::string::npos);
  EXPECT_NE(card.find("EMAIL;TYPE=home:jane@example.org\r\n"), std::string::npos);
  EXPECT_NE(card.find("EMAIL;TYPE=club:jd@example.net\r\n"), std::string::npos);
  EXPECT_NE(card.find("NOTE:Met at the fair\r\n"), std::string::npos);  // the note alone
  // Read again, the card gives the same memo.
  EXPECT_EQ(FitContact(ReadVcards(card)[0]).memo, r.memo) << card;

  std::string row = WriteGoogleCsvRow(r);
  EXPECT_NE(row.find(",work,jane.doe@work.example.com,home,jane@example.org,club,jd@example.net"),
            std::string::npos)
      << row;
  // The header row goes in front so that the reader gets a complete file with its column names.
  CsvContacts csv = ReadCsvContacts(WriteGoogleCsvHeader() + row);
  ASSERT_EQ(csv.contacts.size(), 1u);
  EXPECT_EQ(FitContact(csv.contacts[0]).memo, r.memo);
}

TEST(MemoEmails, TheCsvFormKeepsEveryAddress) {
  struct {
    std::vector<std::string> lines;
    // One entry for each address in lines, in the same order, as the loop below indexes both
    // together.
    std::vector<std::string> labels_back;
  } cases[] = {
      {{"Email: a@b.org"}, {""}},
      {{"Email: a@b.org", "Email home: c@d.org"}, {"", "home"}},
      // The third cell holds three: there an address without a label is typed "Other".
      {{"Email: 1@b.org", "Email: 2@b.org", "Email: 3@b.org", "Email x: 4@b.org", "Email: 5@b.org"},
       {"", "", "Other", "x", "Other"}},
  };
  for (const auto& c : cases) {
    BookRecord r;
    r.memo = MemoOf(c.lines);
    CsvContacts csv = ReadCsvContacts(WriteGoogleCsvHeader() + WriteGoogleCsvRow(r));
    ASSERT_EQ(csv.contacts.size(), 1u);
    ImportedRecord back = FitContact(csv.contacts[0]);
    EXPECT_THAT(back.notes, IsEmpty());
    // The parsed addresses are compared, not the memo bytes, since a label that comes back as
    // "Other" changes its line.
    std::vector<MemoEmail> was = MemoEmails(r.memo), is = MemoEmails(back.memo);
    // Must stop the test on a mismatch, because the loop indexes was and labels_back by the size
    // of is.
    ASSERT_EQ(is.size(), was.size()) << c.lines[0];
    for (size_t i = 0; i < is.size(); ++i) {
      EXPECT_EQ(is[i].address, was[i].address);
      EXPECT_EQ(is[i].label, c.labels_back[i]) << is[i].address;
    }
  }
}

TEST(MemoEmails, AnAddressWithoutRoomIsReportedWhole) {
  Contact c;
  c.last_name = "Doe";
  for (int i = 0; i < 6; ++i) c.note_lines.push_back("note line " + std::to_string(i));
  c.emails = {{"work", "jane.doe@work.example.com"}, {"", "j@e.org"}};
  ImportedRecord r = FitContact(c);
  // The first needs two lines and one is left: it is not cut; the second fits.
  EXPECT_THAT(r.notes, Contains("EMAIL (work): \"jane.doe@work.example.com\" has no room in the "
                                "memo; dropped"));
  std::vector<MemoEmail> emails = MemoEmails(r.memo);
  ASSERT_EQ(emails.size(), 1u);
  EXPECT_EQ(emails[0].address, "j@e.org");
}

}  // namespace
}  // namespace rollbook::tools
