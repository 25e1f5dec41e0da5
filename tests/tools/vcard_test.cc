/*
 * Drives vCard text through the import path and record data through the export path, and checks
 * what comes out of each. On import, ReadVcards splits a text into Contact values carrying
 * reader_notes, and FitContact then squeezes a Contact into the fixed-width fields and memo of an
 * ImportedRecord, whose notes tell what was dropped or moved. On export, WriteVcard turns a
 * BookRecord into one card, and the round-trip tests send that card back through both import
 * steps. The expected notes are matched word for word, so rewording a note in the reader or the
 * fitter means changing it here too.
 */
#include "tools/contacts/vcard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

#include "platform/day_number.h"
#include "tests/tools/contact_fixtures.h"
#include "tools/contacts/content_line.h"
#include "tools/text/transliterate.h"
#include "tools/text/utf8.h"

namespace rollbook::tools {
namespace {

using namespace fixtures;  // NOLINT

using ::testing::Contains;
using ::testing::ElementsAre;

TEST(ReadVcards, NoCardOfJoinedOrCutFilesIsLost) {
  // cat a.vcf b.vcf, where b.vcf starts with a byte order mark; then a file cut inside a card.
  std::vector<Contact> joined = ReadVcards(
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:A;;;;\r\nEND:VCARD\r\n"
      "\xEF\xBB\xBF"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:B0;;;;\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:B1;;;;\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Cut;;;;\r\nNOTE:half a no");
  // Stops the test on a wrong count, since the lines below index up to joined[3].
  ASSERT_EQ(joined.size(), 4u);
  EXPECT_EQ(joined[0].last_name, "A");
  EXPECT_EQ(joined[1].last_name, "B0");
  EXPECT_EQ(joined[2].last_name, "B1");
  // The byte order mark in the middle of the text must be skipped silently: it neither hides the
  // card after it nor earns a note.
  for (size_t i = 0; i < 3; ++i) EXPECT_THAT(joined[i].reader_notes, ::testing::IsEmpty());
  EXPECT_EQ(joined[3].last_name, "Cut");
  // The last line has no line end, yet the part that is there is kept as a note line and not
  // thrown away with the unfinished card.
  EXPECT_THAT(joined[3].note_lines, ElementsAre("half a no"));
  EXPECT_THAT(joined[3].reader_notes,
              ElementsAre("the file ends inside this card (no END:VCARD): it may have been cut "
                          "short"));
}

TEST(ReadVcards, AGroupIsNoPersonAndAnAgentCardIsReportedWithItsValues) {
  std::vector<Contact> cards = ReadVcards(
      "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Friends\r\n"
      "MEMBER:urn:uuid:03a0e51f\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Friends;;;;\r\nX-ADDRESSBOOKSERVER-KIND:group\r\n"
      "END:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Boss;Bea\r\nAGENT:\r\nBEGIN:VCARD\r\nVERSION:2.1\r\n"
      "N:Aide;Al\r\nTEL;WORK:555-0199\r\nEND:VCARD\r\nTEL:555-0100\r\nEND:VCARD\r\n");
  // Four BEGIN:VCARD lines give three contacts: the card nested under AGENT belongs to Boss and is
  // no entry of its own.
  ASSERT_EQ(cards.size(), 3u);
  // The two groups state their kind through different properties, KIND and
  // X-ADDRESSBOOKSERVER-KIND, and take their label from different ones, FN and N. The outcome,
  // including the note's wording, must be the same.
  for (size_t i = 0; i < 2; ++i) {
    ImportedRecord group = FitContact(cards[i]);
    EXPECT_FALSE(group.person) << i;
    EXPECT_EQ(group.label, "Friends") << i;
    EXPECT_THAT(group.notes, Contains("a group (KIND:group), not a person: not added")) << i;
  }
  EXPECT_THAT(FitContact(cards[0]).notes, Contains("dropped MEMBER: urn:uuid:03a0e51f"));
  ImportedRecord boss = FitContact(cards[2]);
  EXPECT_TRUE(boss.person);
  // The nested card has its own TEL and END:VCARD. Boss must get 555-0100, which follows the
  // nested end, and not the aide's 555-0199. A number of seven digits leaves the area code as
  // three blanks.
  EXPECT_EQ(store::View(boss.record.PHONE), "(   )555-0100");
  EXPECT_THAT(boss.notes, Contains("dropped AGENT card: N:Aide;Al / TEL;WORK:555-0199"));
}

TEST(ReadVcards, EveryCharacterSetIcuKnows) {
  struct {
    // It is pasted straight after the N, so each row begins with ";" when it has parameters or
    // with ":" when the value follows at once.
    const char* n;  // the N line, after "N"
    const char* last_name;
    const char* note;  // the reader's note, "" for none
  } cases[] = {
      // Old Japanese phones: Shift_JIS, 山田 太郎.
      {";CHARSET=SHIFT_JIS:\x8E\x52\x93\x63;\x91\xBE\x98\x59;;;", "\xE5\xB1\xB1\xE7\x94\xB0", ""},
      {";CHARSET=KOI8-R:\xE9\xD7\xC1\xCE\xCF\xD7;;;;",
       "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2", ""},  // Иванов
      {";CHARSET=ISO-8859-7;ENCODING=QUOTED-PRINTABLE:=C1=ED=ED=E1;;;;",
       "\xCE\x91\xCE\xBD\xCE\xBD\xCE\xB1", ""},  // Αννα
      {";CHARSET=windows-1251:\xCF\xE5\xF2\xF0\xEE\xE2;;;;",
       "\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2", ""},  // Петров
      {";CHARSET=Big5:\xA4\xFD;;;;", "\xE7\x8E\x8B", ""},        // 王
      {";CHARSET=SHIFT_JIS:\x8E\x52\xFF;;;;", "\xE5\xB1\xB1\xEF\xBF\xBD",
       "N: the value is not SHIFT_JIS throughout; what is not was read as U+FFFD"},
      {":M\xFCller;;;;", "M\xC3\xBCller", "N: the value is not UTF-8; read as Windows-1252"},
      {";CHARSET=X-NOTHING:M\xFCller;;;;", "M\xC3\xBCller",
       "N: character set X-NOTHING is not known; read as Windows-1252"},
  };
  // Each row becomes a whole card of its own, so a character set declared in one row cannot affect
  // the next.
  for (const auto& c : cases) {
    std::vector<Contact> cards =
        ReadVcards(std::string("BEGIN:VCARD\r\nVERSION:2.1\r\nN") + c.n + "\r\nEND:VCARD\r\n");
    ASSERT_EQ(cards.size(), 1u) << c.n;
    EXPECT_EQ(cards[0].last_name, c.last_name) << c.n;
    if (*c.note == '\0') {
      EXPECT_THAT(cards[0].reader_notes, ::testing::IsEmpty()) << c.n;
    } else {
      // ElementsAre also fails on a second note, so a bad value is reported once and not once for
      // each bad byte.
      EXPECT_THAT(cards[0].reader_notes, ElementsAre(c.note)) << c.n;
    }
  }
}

TEST(ReadVcards, Version21) {
  auto cards = ReadVcards(kVersion21);
  ASSERT_EQ(cards.size(), 1u);
  const Contact& c = cards[0];
  EXPECT_EQ(c.last_name, "M\xC3\xBCller");
  EXPECT_EQ(c.first_name, "J\xC3\xBCrgen");
  ASSERT_EQ(c.phones.size(), 2u);
  EXPECT_EQ(c.phones[0].number, "(416) 555-1234");
  EXPECT_EQ(c.phones[0].label, "home");
  EXPECT_EQ(c.street, "Rue de l'\xC3\x89glise 5");
  // The literal is split because a hex escape takes in every hex digit that follows: "\xA9al"
  // would read the "a" as part of the escape.
  EXPECT_EQ(c.locality,
            "Montr\xC3\xA9"
            "al");
  EXPECT_THAT(c.note_lines, ElementsAre("Erste Zeile", "Zweite Zeile mit einem sehr langen Text"));
}

TEST(ReadVcards, Version30) {
  auto cards = ReadVcards(kVersion30);
  ASSERT_EQ(cards.size(), 1u);
  const Contact& c = cards[0];
  EXPECT_EQ(c.first_name, "Siobh\xC3\xA1n");
  EXPECT_EQ(c.street, "42 Elm St, Apt 3");
  // Year 0 stands for a birthday without a year, here --03-17. The month is still read, but
  // FitContact leaves BIRTHDATE empty because a day number needs a year.
  EXPECT_EQ(c.birthday.year, 0);
  EXPECT_EQ(c.birthday.month, 3);
  ASSERT_EQ(c.phones.size(), 2u);
  EXPECT_EQ(c.phones[0].label, "Mobile cell");  // the group's label, then the number's type
  EXPECT_EQ(c.phones[1].label, "Dublin");
  EXPECT_THAT(c.note_lines,
              ElementsAre("Likes tea; dislikes coffee",
                          "Second line with a fold that goes on and on past the edge"));
  EXPECT_THAT(c.dropped, ElementsAre("ADR country: Canada"));
  ASSERT_EQ(c.emails.size(), 1u);
  EXPECT_EQ(c.emails[0].address, "siobhan@example.ie");
  EXPECT_EQ(c.emails[0].label, "");  // INTERNET says no more than that it is an address

  ImportedRecord r = FitContact(c);
  EXPECT_EQ(store::View(r.record.PHONE), "(613)555-0101");
  EXPECT_EQ(store::TrimRight(store::View(store::MemoLine(std::as_const(r.memo), 4))),
            "Tel Dublin: +353 1 555 0102");
  EXPECT_EQ(store::TrimRight(store::View(store::MemoLine(std::as_const(r.memo), 5))),
            "Email: siobhan@example.ie");
  EXPECT_THAT(r.notes, Contains("BIRTHDATE: birthday \"--03-17\" has no year; left empty"));
}

TEST(ReadVcards, Version40ManyCards) {
  auto cards = ReadVcards(kVersion40);
  ASSERT_EQ(cards.size(), 2u);
  ImportedRecord ada = FitContact(cards[0]);
  EXPECT_EQ(store::View(ada.record.PHONE), "(212)555-0123");
  // The full birth date is stored as a day number, so a year in the 1800s must survive without
  // being reduced to two digits.
  EXPECT_EQ(ada.record.BIRTHDATE, *platform::DayNumber(1815, 12, 10));
  EXPECT_EQ(store::TrimRight(store::View(ada.record.MISCELLANEOU)), "Met 1990");
  EXPECT_THAT(ada.notes, Contains("dropped N honorific prefix: Dr."));
  ImportedRecord grace = FitContact(cards[1]);  // FN only: one name, kept whole
  EXPECT_EQ(store::TrimRight(store::View(grace.record.LNAME)), "Grace Hopper");
  EXPECT_EQ(store::TrimRight(store::View(grace.record.FNAME)), "");
}

// Reads a text that must hold one card and fits it. The count is checked with EXPECT_EQ because
// ASSERT_EQ can only be used in a function returning void; when no card was read, an empty record
// is returned so that cards[0] is not touched.
ImportedRecord FitOne(std::string_view card) {
  auto cards = ReadVcards(card);
  EXPECT_EQ(cards.size(), 1u);
  return cards.empty() ? ImportedRecord{} : FitContact(cards[0]);
}

// Removes only the fill at the end of a field, so an unwanted leading blank still makes a
// comparison fail.
std::string Trimmed(std::string_view field) { return std::string(store::TrimRight(field)); }

// RFC 6350 section 6.3.1's address, given as the work address before a preferred home one.
TEST(ReadVcards, EveryAddressNotKeptIsListedWhole) {
  ImportedRecord r = FitOne(
      "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:John Q. Public\r\nN:Public;John;Q.;;\r\n"
      "ADR;TYPE=work:;;123 Main Street;Any Town;CA;91921-1234;U.S.A.\r\n"
      "ADR;TYPE=home;PREF=1:;;7 Elm Road;Springfield;OR;97477;U.S.A.\r\n"
      "ADR;TYPE=home;PREF=2:;;1 Third Ave;Salem;OR;97301;\r\n"
      "END:VCARD\r\n");
  // PREF=1 decides, not the order in the card: the work address comes first but has no preference,
  // so the second address fills the fields.
  EXPECT_EQ(Trimmed(store::View(r.record.ADDRESS)), "7 Elm Road");
  EXPECT_EQ(Trimmed(store::View(r.record.CITY_PROV)), "Springfield, OR");
  // The kept address loses only its country, while the others are listed with all their parts,
  // empty ones skipped. Parameters are reported in name order, so TYPE=home;PREF=2 becomes
  // PREF=2;TYPE=home. ElementsAre fixes the order of the notes as well.
  EXPECT_THAT(
      r.notes,
      ElementsAre("dropped ADR;TYPE=work: 123 Main Street, Any Town, CA, 91921-1234, U.S.A.",
                  "dropped ADR country: U.S.A.",
                  "dropped ADR;PREF=2;TYPE=home: 1 Third Ave, Salem, OR, 97301"));
}

TEST(ReadVcards, ExtensionsAndTelUrisReachTheMemoWhole) {
  ImportedRecord r = FitOne(kRfcCard);
  EXPECT_EQ(store::View(r.record.PHONE), "(418)262-6501");
  EXPECT_EQ(Trimmed(store::View(store::MemoLine(std::as_const(r.memo), 1))),
            "Tel work: +1-418-656-9254 ext.");
  EXPECT_EQ(Trimmed(store::View(store::MemoLine(std::as_const(r.memo), 2))), "102");
  EXPECT_EQ(Trimmed(store::View(store::MemoLine(std::as_const(r.memo), 3))),
            "Tel home: +33-01-23-45-67");  // no "tel:"
  EXPECT_THAT(r.notes, Contains("PHONE: \"+1-418-656-9254 ext. 102\" does not fit "
                                "(###)###-####; kept in the memo"));
  EXPECT_THAT(r.notes, Contains("PHONE: label \"work cell video text\" of \"+1-418-262-6501\" "
                                "has no place; dropped"));
  EXPECT_THAT(r.notes, Contains("dropped ORG: Viagenie"));
  EXPECT_THAT(r.notes, Contains("dropped ORG parameter TYPE=work"));
  EXPECT_THAT(r.notes, Contains("dropped N honorific suffix: ing. jr M.Sc."));
  EXPECT_THAT(r.notes, Contains("dropped LANG;PREF=1: fr"));
  EXPECT_THAT(r.notes, Contains("dropped TZ: -0500"));
  EXPECT_THAT(r.notes, Contains("dropped URL;TYPE=home: http://nomis80.org"));
  EXPECT_THAT(r.notes, Contains("ADDRESS: label \"work\" has no place; dropped"));
}

TEST(ReadVcards, EveryOrganisationAndUnitIsAccountedFor) {
  struct {
    const char* card;
    const char* lname;
    std::vector<std::string> org_notes;
  } cases[] = {
      // RFC 6350 section 6.1.4: an organisation's card keeps its name whole.
      {"KIND:org\r\nFN:ABC Marketing\r\nORG:ABC\\, Inc.;North American Division;Marketing\r\n",
       "ABC Marketing",
       {"dropped ORG: ABC, Inc.; North American Division; Marketing"}},
      {"FN:ACME Inc.\r\n", "ACME Inc.", {}},
      // The way phones write a company: empty N, FN the organisation's name.
      {"N:;;;;\r\nFN:ACME Inc.\r\nORG:ACME Inc.;Sales\r\n",
       "ACME Inc.",
       {"dropped ORG units: Sales"}},
      {"N:Doe;Jane;;;\r\nORG:ABC\\, Inc.;Marketing\r\nORG:Night School\r\n",
       "Doe",
       {"dropped ORG: ABC, Inc.; Marketing", "dropped ORG: Night School"}},
  };
  // The third row shows the finest distinction: its organisation name already became LNAME through
  // FN, so only the unit Sales is reported as dropped. In the last row a person's name fills
  // LNAME, and both organisations are reported whole.
  for (const auto& c : cases) {
    ImportedRecord r =
        FitOne(std::string("BEGIN:VCARD\r\nVERSION:4.0\r\n") + c.card + "END:VCARD\r\n");
    EXPECT_EQ(Trimmed(store::View(r.record.LNAME)), c.lname) << c.card;
    std::vector<std::string> org_notes;
    for (const std::string& n : r.notes) {
      // Keeps just the notes that mention ORG, so that others do not disturb the exact comparison
      // below. An empty expected list thus means that no ORG note was made.
      if (n.find("ORG") != std::string::npos) org_notes.push_back(n);
    }
    EXPECT_EQ(org_notes, c.org_notes) << c.card;
  }
}

TEST(FoldLine, SeventyFiveOctetsWithoutSplittingACharacter) {
  // "NOTE:" and 69 letters make 74 octets, so the two-octet é would end at 76, one past the limit.
  // The whole value is 158 octets, which takes at least three lines.
  std::string value = "NOTE:" + std::string(69, 'a') + "\xC3\xA9\xC3\xA9" + std::string(80, 'b');
  std::string folded = FoldLine(value);
  std::string unfolded;
  size_t start = 0;
  // Walks the folded text line by line. The last line must end in CRLF as well: that is what
  // brings start to folded.size() and ends the loop.
  while (start < folded.size()) {
    size_t end = folded.find("\r\n", start);
    std::string line = folded.substr(start, end - start);
    // The blank that opens a continuation line counts towards the limit, so it is measured before
    // it is removed below.
    EXPECT_LE(line.size(), kFoldOctets);
    EXPECT_TRUE(IsValidUtf8(line)) << line;
    unfolded += start == 0 ? line : line.substr(1);
    start = end + 2;
  }
  EXPECT_EQ(unfolded, value);
  // 74 octets, the CRLF and the blank of the next line make 77: the fold comes before the é, not
  // inside it.
  EXPECT_EQ(folded.substr(0, 77), "NOTE:" + std::string(69, 'a') + "\r\n ");  // é would pass 75
}

// A record with something awkward in nearly every field: characters that vCard must escape, code
// page 437 bytes, a blank area code and a blank line inside the memo. Several tests share it, so a
// change here changes what they expect.
BookRecord SampleRecord() {
  BookRecord r;
  r.number = 7;
  store::Assign(r.record.LNAME, "Smith, Jr.");
  store::Assign(r.record.FNAME, "Ren\x82");  // é
  store::Assign(r.record.ADDRESS, "12 Main St; Rear\\Back");
  store::Assign(r.record.CITY_PROV, "Toronto, ON");
  store::Assign(r.record.POSTALCODE, "M5V 2T6");
  store::Assign(r.record.PHONE, "(   )555-1234");
  r.record.BIRTHDATE = *platform::DayNumber(1959, 10, 31);
  store::Assign(r.record.MISCELLANEOU, "\xC9\xCD\xBB box");  // ╔═╗
  // Lays out three memo lines of 30: "line one" with 22 blanks, a wholly blank line, then "line
  // three".
  std::string memo = "line one" + std::string(22, ' ') + std::string(30, ' ') + "line three";
  memo.copy(r.memo.data(), memo.size());
  return r;
}

TEST(WriteVcard, EscapesAndWritesEachProperty) {
  std::string card = WriteVcard(SampleRecord(), "urn:uuid:x", VcardVersion::k40);
  EXPECT_THAT(card, ::testing::HasSubstr("N:Smith\\, Jr.;Ren\xC3\xA9;;;\r\n"));
  // ADR has seven parts: two empty ones, street, city, province, postal code and an empty country.
  // CITY_PROV is split to fill two of them, and the separators inside the street are escaped so
  // that they do not start a new part.
  EXPECT_THAT(card,
              ::testing::HasSubstr("ADR:;;12 Main St\\; Rear\\\\Back;Toronto;ON;M5V 2T6;\r\n"));
  EXPECT_THAT(card, ::testing::HasSubstr("TEL;VALUE=text;TYPE=home,voice:555-1234\r\n"));
  EXPECT_THAT(card, ::testing::HasSubstr("BDAY:19591031\r\n"));
  // The blank second memo line stays as an empty line between two \n escapes, while the blanks
  // that fill each line are not written.
  EXPECT_THAT(card, ::testing::HasSubstr("NOTE:line one\\n\\nline three\r\n"));
  EXPECT_THAT(card,
              ::testing::HasSubstr("X-ROLLBOOK-MISC:\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 box\r\n"));
  std::string v3 = WriteVcard(SampleRecord(), "u", VcardVersion::k30);
  EXPECT_THAT(v3, ::testing::HasSubstr("BDAY:1959-10-31\r\n"));
  // The type the common readers take a number by: VOICE alone is read by none of them.
  EXPECT_THAT(v3, ::testing::HasSubstr("TEL;TYPE=HOME,VOICE:555-1234\r\n"));
}

TEST(WriteVcard, EachPropertyOnOneLine) {
  // Readers that do not join folded lines (abook) lose what a fold continues with.
  BookRecord r = SampleRecord();
  // Fills seven memo lines of 30, which makes NOTE far longer than the 75 octets at which FoldLine
  // would break it.
  std::string memo(210, 'm');
  memo.copy(r.memo.data(), memo.size());
  std::string card = WriteVcard(r, "urn:uuid:x", VcardVersion::k30);
  EXPECT_THAT(card, ::testing::HasSubstr("\r\nNOTE:" + std::string(30, 'm') + "\\n"));
  // CRLF followed by a blank is the mark of a fold, so finding none proves that no property was
  // continued.
  EXPECT_EQ(card.find("\r\n "), std::string::npos) << card;
}

TEST(WriteVcard, ARecordWithoutNamesGetsAUsableFormattedName) {
  struct {
    const char* address;
    const char* city;
    const char* misc;
    const char* memo;
    const char* fn;
  } cases[] = {
      {"9 Nameless Rd", "Regina, SK", "", "", "FN:9 Nameless Rd\r\n"},
      {"", "Regina, SK", "misc", "", "FN:Regina\\, SK\r\n"},
      {"", "", "the free line", "memo", "FN:the free line\r\n"},
      {"", "", "", "                              second memo line", "FN:second memo line\r\n"},
      {"", "", "", "", "FN:(no name)\r\n"},
  };
  // The rows follow the order of fallback: address, city, free line, first memo line with text,
  // then a fixed text. The fourth row begins with 30 blanks, so its first memo line is empty and
  // the second is taken.
  for (const auto& c : cases) {
    BookRecord r;
    store::Assign(r.record.ADDRESS, c.address);
    store::Assign(r.record.CITY_PROV, c.city);
    store::Assign(r.record.MISCELLANEOU, c.misc);
    std::string(c.memo).copy(r.memo.data(), std::string(c.memo).size());
    std::string card = WriteVcard(r, "u", VcardVersion::k40);
    EXPECT_THAT(card, ::testing::HasSubstr(c.fn));
    EXPECT_THAT(card, ::testing::HasSubstr("\r\nN:;;;;\r\n"));
    // Read back, the formatted name is not taken for a name.
    ImportedRecord back = FitContact(ReadVcards(card).at(0));
    EXPECT_EQ(back.record, r.record) << c.fn;
    // The message after << is evaluated only when the check fails, that is when there is a note,
    // so notes[0] is not read from an empty list.
    EXPECT_TRUE(back.notes.empty()) << c.fn << ": " << back.notes[0];
  }
}

TEST(WriteVcard, RoundTripKeepsEveryField) {
  for (VcardVersion v : {VcardVersion::k30, VcardVersion::k40}) {
    BookRecord r = SampleRecord();
    auto cards = ReadVcards(WriteVcard(r, "urn:uuid:x", v));
    ASSERT_EQ(cards.size(), 1u);
    ImportedRecord back = FitContact(cards[0]);
    // The street, the escapes and the code page 437 bytes must all come back as the same stored
    // bytes. The record number is not compared, only the fields and the memo.
    EXPECT_EQ(back.record, r.record);
    EXPECT_EQ(back.memo, r.memo);
    EXPECT_TRUE(back.notes.empty()) << back.notes[0];
  }
}

TEST(WriteVcard, CityAndProvinceSplitAtTheLastCommaAndBlank) {
  struct {
    // A std::string, because some rows contain byte 0x00, at which a C string would end; those
    // rows give their length explicitly.
    std::string city;
    const char* adr;
  } cases[] = {
      {"Toronto, ON", "ADR:;;;Toronto;ON;;\r\n"},
      {"Niagara, Falls, ON", "ADR:;;;Niagara\\, Falls;ON;;\r\n"},
      {"Toronto,ON", "ADR:;;;Toronto\\,ON;;;\r\n"},
      {"Toronto,  ON", "ADR:;;;Toronto\\,  ON;;;\r\n"},
      {"Toronto , ON", "ADR:;;;Toronto \\, ON;;;\r\n"},
      {", ON", "ADR:;;;\\, ON;;;\r\n"},
      {"Toronto, ", "ADR:;;;Toronto\\,;;;\r\n"},
      // Byte 0x00 is written as a blank: the text is what is split.
      {std::string("Toronto,\0ON", 11), "ADR:;;;Toronto;ON;;\r\n"},
      {std::string("Toronto\0, ON", 12), "ADR:;;;Toronto \\, ON;;;\r\n"},
      {std::string("Toronto, ON\0", 12), "ADR:;;;Toronto\\, ON ;;;\r\n"},
  };
  // A split needs a comma followed by exactly one blank, with text on both sides and no blank
  // before the comma or at the end. "Niagara, Falls, ON" is cut at its last comma; anything else
  // stays whole in the city part with its comma escaped. In the last row the 0x00 is no fill, so
  // it survives the trimming and becomes a trailing blank that prevents the split.
  for (const auto& c : cases) {
    BookRecord r;
    store::Assign(r.record.LNAME, "Smith");
    store::Assign(r.record.CITY_PROV, c.city);
    EXPECT_THAT(WriteVcard(r, "u", VcardVersion::k40), ::testing::HasSubstr(c.adr)) << c.city;
  }
}

// Every byte in every text property: the card holds the escaped glyphs of each field, as escaping
// the field's UTF-8 text gives them.
TEST(WriteVcard, EveryByteInEveryField) {
  // Trims before converting, and the order matters: a 0x00 at the end of a field is not trimmed,
  // but becomes a blank that the card keeps.
  auto text = [](std::string_view cp437) { return EscapeText(FromCp437(store::TrimRight(cp437))); };
  // Shifting the start through all 256 values puts each byte value at each position of each field
  // once, including the first and last places where trimming acts.
  for (int start = 0; start < 256; ++start) {
    std::string bytes;
    for (int i = 0; i < 15 + 15 + 30 + 30 + 7 + 30 + store::kMemoSize; ++i) {
      bytes.push_back(static_cast<char>((start + i) % 256));
    }
    std::string_view v = bytes;
    BookRecord r;
    store::Assign(r.record.LNAME, v.substr(0, 15));
    store::Assign(r.record.FNAME, v.substr(15, 15));
    store::Assign(r.record.ADDRESS, v.substr(30, 30));
    // The bytes ascend, so a comma (0x2C) is followed by 0x2D and never by a blank. The city is
    // therefore not split, and the province part stays empty in the expected ADR.
    store::Assign(r.record.CITY_PROV, v.substr(60, 30));
    store::Assign(r.record.POSTALCODE, v.substr(90, 7));
    store::Assign(r.record.MISCELLANEOU, v.substr(97, 30));
    // 127 is the sum of the field widths before it: 15 + 15 + 30 + 30 + 7 + 30.
    v.substr(127).copy(r.memo.data(), store::kMemoSize);
    std::string note;
    for (int n = 1; n <= store::kMemoLines; ++n) {
      note += (n > 1 ? "\\n" : "") + text(store::View(store::MemoLine(std::as_const(r.memo), n)));
    }
    // The whole card is compared, so the order of the properties is checked too. PHONE and
    // BIRTHDATE are left unset, and an unset field writes no TEL or BDAY line.
    const std::string expected =
        "BEGIN:VCARD\r\nVERSION:4.0\r\nPRODID:-//rollbook//rollbook-tool//EN\r\nUID:u\r\n"
        "FN:" +
        text(v.substr(15, 15)) + " " + text(v.substr(0, 15)) + "\r\n" +
        "N:" + text(v.substr(0, 15)) + ";" + text(v.substr(15, 15)) + ";;;\r\n" + "ADR:;;" +
        text(v.substr(30, 30)) + ";" + text(v.substr(60, 30)) + ";;" + text(v.substr(90, 7)) +
        ";\r\n" + "NOTE:" + note + "\r\n" + "X-ROLLBOOK-MISC:" + text(v.substr(97, 30)) +
        "\r\nEND:VCARD\r\n";
    ASSERT_EQ(WriteVcard(r, "u", VcardVersion::k40), expected) << "from byte " << start;
  }
}

}  // namespace
}  // namespace rollbook::tools
