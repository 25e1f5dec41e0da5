#include "tools/csv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

#include "platform/day_number.h"

namespace rollbook::tools {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

TEST(ParseCsv, QuotesSeparatorsAndLineBreaks) {
  auto rows = ParseCsv("a,\"b,c\",\"say \"\"hi\"\"\"\r\n\"two\nlines\",,x\n\n");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_THAT(rows[0], ElementsAre("a", "b,c", "say \"hi\""));
  EXPECT_THAT(rows[1], ElementsAre("two\nlines", "", "x"));
  EXPECT_EQ(CsvRow({"a", "b,c", "say \"hi\"", "two\nlines"}),
            "a,\"b,c\",\"say \"\"hi\"\"\",\"two\nlines\"\r\n");
}

constexpr const char* kGoogle =
    "Name,Given Name,Additional Name,Family Name,Birthday,Notes,Group Membership,"
    "E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,"
    "Phone 2 - Value,Address 1 - Type,Address 1 - Formatted,Address 1 - Street,"
    "Address 1 - City,Address 1 - Region,Address 1 - Postal Code,Address 1 - Country,"
    "Custom Field 1 - Type,Custom Field 1 - Value\r\n"
    "Ann Lee,Ann,,Lee,1970-05-04,\"Line 1\nLine 2\",* myContacts,* Home,ann@example.com,"
    "Mobile,+1 604-555-0100,Work,604 555 0199,Home,\"1 Bay St\nVancouver\",1 Bay St,Vancouver,"
    "BC,V6B 1A1,Canada,Misc,from the old book\r\n";

constexpr const char* kOutlook =
    "\"Title\",\"First Name\",\"Middle Name\",\"Last Name\",\"Company\",\"Business Street\","
    "\"Business City\",\"Home Street\",\"Home Street 2\",\"Home City\",\"Home State\","
    "\"Home Postal Code\",\"Business Phone\",\"Home Phone\",\"Mobile Phone\",\"Birthday\","
    "\"E-mail Address\",\"Notes\"\r\n"
    "\"Mr.\",\"Bob\",\"J\",\"Stone\",\"Acme\",\"9 Work Rd\",\"Halifax\",\"5 Home Ave\",\"Apt 2\","
    "\"Dartmouth\",\"NS\",\"B2Y 1A1\",\"902-555-0111\",\"902-555-0122\",\"\",\"7/4/1966\","
    "\"bob@example.com\",\"\"\r\n"
    "\"\",\"Cy\",\"\",\"Young\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"0/0/00\","
    "\"\",\"\"\r\n";

constexpr const char* kThunderbird =
    "First Name,Last Name,Display Name,Nickname,Primary Email,Work Phone,Home Phone,Mobile Number,"
    "Home Address,Home Address 2,Home City,Home State,Home ZipCode,Home Country,Birth Year,"
    "Birth Month,Birth Day,Notes\r\n"
    "Dee,Kay,Dee Kay,dk,dee@example.com,,,(506) 555-0133,3 Pine Ln,,Moncton,NB,E1C 4B1,,,"
    "12,25,Neighbour\r\n";

TEST(ReadCsvContacts, GoogleLayout) {
  CsvContacts csv = ReadCsvContacts(kGoogle);
  ASSERT_EQ(csv.layout, CsvLayout::kGoogle);
  ASSERT_EQ(csv.contacts.size(), 1u);
  ImportedRecord r = FitContact(csv.contacts[0]);
  EXPECT_EQ(store::TrimRight(store::View(r.record.LNAME)), "Lee");
  EXPECT_EQ(store::TrimRight(store::View(r.record.ADDRESS)), "1 Bay St");
  EXPECT_EQ(store::TrimRight(store::View(r.record.CITY_PROV)), "Vancouver, BC");
  EXPECT_EQ(store::View(r.record.PHONE), "(604)555-0100");
  EXPECT_EQ(r.record.BIRTHDATE, *platform::DayNumber(1970, 5, 4));
  EXPECT_EQ(store::TrimRight(store::View(r.record.MISCELLANEOU)), "from the old book");
  EXPECT_EQ(store::TrimRight(store::View(store::MemoLine(std::as_const(r.memo), 2))), "Line 2");
  EXPECT_EQ(store::TrimRight(store::View(store::MemoLine(std::as_const(r.memo), 3))),
            "Tel Work: 604 555 0199");
  EXPECT_THAT(r.notes, Contains("dropped E-mail 1 - Value: ann@example.com"));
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
  EXPECT_THAT(bob.notes, Contains("dropped business address: 9 Work Rd, Halifax"));
  EXPECT_THAT(bob.notes, Contains("dropped Title: Mr."));
  EXPECT_THAT(bob.notes, Contains("dropped ORG: Acme"));
  ImportedRecord cy = FitContact(csv.contacts[1]);
  EXPECT_EQ(cy.record.BIRTHDATE, 0);  // Outlook's empty date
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
  EXPECT_THAT(r.notes, Contains("BIRTHDATE: birthday \"--12-25\" has no year; left empty"));
  EXPECT_THAT(r.notes, Contains("dropped Nickname: dk"));
}

TEST(ReadCsvContacts, UnknownHeaderAndWindows1252) {
  EXPECT_EQ(ReadCsvContacts("foo,bar\r\n1,2\r\n").layout, CsvLayout::kUnknown);
  CsvContacts csv = ReadCsvContacts(
      "First Name;Last Name;Home Street\r\nRen\xE9;D\x96"
      "x;\r\n");
  ASSERT_EQ(csv.layout, CsvLayout::kOutlook);
  ASSERT_EQ(csv.contacts.size(), 1u);
  EXPECT_EQ(csv.contacts[0].first_name, "Ren\xC3\xA9");
  EXPECT_EQ(csv.contacts[0].last_name, "D\xE2\x80\x93x");
}

// Google's current layout: "Labels", several values in one cell joined by " ::: ".
constexpr const char* kGoogleLabels =
    "First Name,Middle Name,Last Name,Labels,E-mail 1 - Label,E-mail 1 - Value,Phone 1 - Label,"
    "Phone 1 - Value,Address 1 - Label,Address 1 - Formatted,Address 1 - Street,"
    "Address 1 - City,Address 1 - Region,Address 1 - Postal Code\r\n"
    "Ann,,Lee,* myContacts ::: Friends,* Home,ann@example.com ::: ann@work.example,Mobile,"
    "+1 604-555-0100 ::: +44 20 7946 0958,Home,\"1 Bay St\nVancouver BC V6B 1A1\nCanada\","
    "1 Bay St,Vancouver,BC,V6B 1A1\r\n";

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
  EXPECT_THAT(r.notes, Contains("dropped E-mail 1 - Value: ann@example.com"));
  EXPECT_THAT(r.notes, Contains("dropped E-mail 1 - Value: ann@work.example"));
  // The formatted address adds its country to the parts.
  EXPECT_THAT(r.notes,
              Contains("dropped Address 1 - Formatted: 1 Bay St\nVancouver BC V6B 1A1\nCanada"));
  for (const std::string& note : r.notes) EXPECT_EQ(note.find(":::"), std::string::npos) << note;
}

TEST(ReadCsvContacts, CategoriesAndGroupsAreReported) {
  struct {
    const char* csv;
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
  EXPECT_EQ(back.record, r.record);
  EXPECT_EQ(back.memo, r.memo);
  EXPECT_TRUE(back.notes.empty()) << back.notes[0];
}

}  // namespace
}  // namespace rollbook::tools
