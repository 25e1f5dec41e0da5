// The three listings byte for byte over small file sets, the cancel key, the record restored, and
// a printer that fails.
#include "reports/listings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "listing_layouts.h"
#include "platform/day_number.h"
#include "platform/keys.h"
#include "platform/printer_device.h"
#include "platform/testing/printer_memory.h"
#include "tests/support/test_program.h"

namespace rollbook::reports_test {
namespace {

using Listing = void (*)(Program&);

// Runs the three listings over a few persons and compares the printed bytes with text built by the
// layout helpers. A test adds its persons, queues on the terminal any keys it needs, since a
// listing polls for them as it prints, and then calls the listing with the program. The printer
// keeps the output of all runs in a test, so a later run is compared from the size noted before
// it. The first argument of PageEnd is the fill: the 53 body lines of a page less those printed.
class ListingTest : public ::testing::Test {
 protected:
  ListingTest() { t.services.printer = &printer; }

  // Builds the record in the file's own buffer and returns its pointer once added. A failed add is
  // reported but does not end the test.
  int32_t Add(const Person& person) {
    store::AddresFile& f = t.addres;
    f.ClearBuf();
    store::Assign(f.ADD.LNAME, person.lname);
    store::Assign(f.ADD.FNAME, person.fname);
    store::Assign(f.ADD.PHONE, person.phone);
    store::Assign(f.ADD.ADDRESS, person.address);
    store::Assign(f.ADD.CITY_PROV, person.city);
    store::Assign(f.ADD.POSTALCODE, person.postal);
    f.ADD.BIRTHDATE = person.birth;
    store::Assign(f.COMMENTS, person.memo);
    f.Add();
    EXPECT_EQ(f.error(), 0);
    return f.Pointer();
  }

  // Persons "Person01" ... in last-name order, each with an address and a phone.
  std::vector<Person> AddNumbered(int count) {
    std::vector<Person> people;
    for (int i = 1; i <= count; ++i) {
      // Two digits keep name order equal to the order of adding, which the tests rely on when they
      // index the result: without the zero, Person10 would sort before Person2. This holds up to a
      // count of 99.
      std::string n = (i < 10 ? "0" : "") + std::to_string(i);
      // Every third person has a memo, but it fits in one 30-column line and so adds no comment
      // lines to the page.
      people.push_back({"Person" + n, "First" + n, "(416)555-00" + n, n + " Main Street",
                        "Toronto, ON", "M5V 2T6", 0, i % 3 == 0 ? "memo of " + n : ""});
      Add(people.back());
    }
    return people;
  }

  // Declared before t so that it is destroyed after it, as t holds its address.
  platform::MemoryPrinter printer;
  testing::TestProgram t;
};

TEST_F(ListingTest, EmptyFilePrintsOnePage) {
  struct Case {
    const char* name;
    Listing listing;
    std::string expected;
  };
  // With no persons the two paged listings fill all 53 body lines. SHORT_PHONE has no page length
  // to pad to, so its fill is 0.
  const Case cases[] = {
      {"RPT_LNAME", RPT_LNAME, "\r" + LnameHeader() + "\r" + PageEnd(53, kLnamePageCol, 1)},
      {"RPT_FNAME", RPT_FNAME, "\r" + FnameHeader() + "\r" + PageEnd(53, kFnamePageCol, 1)},
      {"SHORT_PHONE", SHORT_PHONE, "\r" + PhoneHeader() + "\r" + PageEnd(0, kLnamePageCol, 1)},
  };
  size_t from = 0;
  for (const auto& c : cases) {
    c.listing(t.program);
    EXPECT_EQ(printer.bytes().substr(from), c.expected) << c.name;
    from = printer.bytes().size();
    EXPECT_EQ(t.program.globals.REPORT_PAGE, 1) << c.name;
    EXPECT_FALSE(printer.in_job()) << c.name;
  }
  EXPECT_EQ(printer.jobs_begun(), 3);  // one job a run
  // Line counter of the last run: 1, header 2, footer 2, no fill.
  EXPECT_EQ(t.program.globals.REPORT_LINE, 1 + 2 + 2);
}

// A last-name detail takes four lines. Thirteen make 52, which leaves a fill of 1, and a
// fourteenth would need 56. Alone on page two it leaves 53 - 4 = 49.
TEST_F(ListingTest, ThirteenDetailsFillPageOneAndTheFourteenthStartsPageTwo) {
  std::vector<Person> people = AddNumbered(14);
  RPT_LNAME(t.program);
  std::string expected = "\r" + LnameHeader();
  for (int i = 0; i < 13; ++i) expected += LnameDetail(people[i]) + "\r";
  expected += PageEnd(1, kLnamePageCol, 1) + LnameHeader() + LnameDetail(people[13]) + "\r";
  expected += "\r" + PageEnd(49, kLnamePageCol, 2);
  EXPECT_EQ(printer.bytes(), expected);
  EXPECT_EQ(t.program.globals.REPORT_PAGE, 2);
}

TEST_F(ListingTest, CommentLineFitsAtFiftyTwoAndTheNextGoesOnTheNextPage) {
  std::vector<Person> people = AddNumbered(12);
  Person last{"Person13", "First13", "(416)555-0013"};
  // Each 30 columns are one memo line. The first belongs to the detail, so lines two and three are
  // left for the comment loop.
  last.memo = Pad("line one", 30) + Pad("line two", 30) + "line three";
  Add(last);
  RPT_LNAME(t.program);
  std::string expected = "\r" + LnameHeader();
  for (const Person& p : people) expected += LnameDetail(p) + "\r";
  expected += LnameDetail(last) + LnameComment("line two");  // 53 of 53 lines
  // Thirteen details and line two use 12 * 4 + 4 + 1 = 53 lines. Line three goes under a new
  // header without the person's detail being repeated, and as the only body line there it leaves a
  // fill of 52.
  expected += PageEnd(0, kLnamePageCol, 1) + LnameHeader() + LnameComment("line three") + "\r";
  expected += "\r" + PageEnd(52, kLnamePageCol, 2);
  EXPECT_EQ(printer.bytes(), expected);
}

TEST_F(ListingTest, CommentLinesRunFromTwoToTheLastNonBlankLine) {
  Person p{"Smith", "Ann", "(905)555-1234", "1 King St", "Hamilton, ON", "L8P 4R5"};
  // This makes 30 + 90 + 30 + 60 = 210 columns, or seven lines, with text in the first and fifth.
  // Lines two to four print as blanks because text follows them; six and seven are dropped.
  p.memo = Pad("first line", 30) + Blanks(90) + Pad("fifth line", 30) + Blanks(60);
  Person only_first{"Young", "Bob", "", "", "", "", 0, "only the first line"};
  Add(p);
  Add(only_first);

  RPT_LNAME(t.program);
  std::string blank = LnameComment("");
  // Smith takes four detail and four comment lines and Young four detail lines. The return that
  // ends a record counts none, so the fill is 41.
  EXPECT_EQ(printer.bytes(), "\r" + LnameHeader() + LnameDetail(p) + blank + blank + blank +
                                 LnameComment("fifth line") + "\r" + LnameDetail(only_first) +
                                 "\r" + "\r" + PageEnd(53 - 8 - 4, kLnamePageCol, 1));

  const size_t before = printer.bytes().size();
  RPT_FNAME(t.program);
  std::string fblank = FnameComment("");
  // Here a detail is a single line, so Smith takes 1 + 4 and Young 1, which leaves 47.
  EXPECT_EQ(printer.bytes().substr(before), "\r" + FnameHeader() + FnameDetail(p) + fblank +
                                                fblank + fblank + FnameComment("fifth line") +
                                                "\r" + FnameDetail(only_first) + "\r" + "\r" +
                                                PageEnd(53 - 5 - 1, kFnamePageCol, 1));
}

TEST_F(ListingTest, NameTextAndBirthDate) {
  struct Case {
    Person person;
    std::string name_text;  // columns 1-25 of the detail
  };
  const int32_t halloween = *platform::DayNumber(1959, 10, 31);
  const int32_t may = *platform::DayNumber(1959, 5, 5);
  // The name shares 25 columns: 15 for the last name, 2 for the comma and blank, and 8 for what
  // fits of the first name. The last member of each person is the birth date text expected, empty
  // where the day number is not valid.
  const Case cases[] = {
      {{"ABCDEFGHIJKLMNO", "PQRSTUVWXYZABCD", "", "", "", "", halloween, "", "October 31, 1959"},
       "ABCDEFGHIJKLMNO, PQRSTUVW"},
      {{"Lee", "Kim", "", "", "", "", may, "", "May 5, 1959"}, "Lee, Kim                 "},
      {{"Day", "Zero", "", "", "", "", 0, "", ""}, "Day, Zero                "},
      // Before 1 January 1801 (day 4) and after 31 December 2099: no valid date.
      {{"Early", "Edna", "", "", "", "", 3, "", ""}, "Early, Edna              "},
      {{"Late", "Leo", "", "", "", "", *platform::DayNumber(2099, 12, 31) + 1, "", ""},
       "Late, Leo                "},
  };
  for (const auto& c : cases) {
    // A printer and program for each case keep one person to a file, hence page 1 and a fill of 49
    // every time.
    platform::MemoryPrinter own;
    testing::TestProgram program;
    program.services.printer = &own;
    store::AddresFile& f = program.addres;
    f.ClearBuf();
    store::Assign(f.ADD.LNAME, c.person.lname);
    store::Assign(f.ADD.FNAME, c.person.fname);
    f.ADD.BIRTHDATE = c.person.birth;
    f.Add();
    RPT_LNAME(program.program);
    EXPECT_EQ(NameText(c.person), c.name_text);
    EXPECT_EQ(own.bytes(),
              "\r" + LnameHeader() + LnameDetail(c.person) + "\r\r" + PageEnd(49, kLnamePageCol, 1))
        << c.person.lname;
  }
}

TEST_F(ListingTest, FirstNameOrderThenLastNameThenPhone) {
  const Person smith2{"Smith", "John", "(416)555-0002", "2 Bay St", "", "", 0, "second"};
  const Person adams{"adams", "John", "(416)555-0009", "9 Bay St"};
  const Person smith1{"SMITH", "john", "(416)555-0001", "1 Bay St", "", "", 0, "first"};
  const Person baker{"Baker", "Alan", "(416)555-0005"};
  // Added out of order. Sorting ignores case: adams comes before SMITH although a small letter has
  // the higher code, and john equals John, so the phone number decides between the two Smiths.
  for (const Person& p : {smith2, adams, smith1, baker}) Add(p);

  RPT_FNAME(t.program);
  std::string expected = "\r" + FnameHeader();
  for (const Person& p : {baker, adams, smith1, smith2}) expected += FnameDetail(p) + "\r";
  EXPECT_EQ(printer.bytes(), expected + "\r" + PageEnd(49, kFnamePageCol, 1));

  const size_t before = printer.bytes().size();
  SHORT_PHONE(t.program);
  expected = "\r" + PhoneHeader();
  for (const Person& p : {baker, adams, smith1, smith2}) expected += PhoneDetail(p);
  EXPECT_EQ(printer.bytes().substr(before), expected + "\r" + PageEnd(0, kLnamePageCol, 1));
}

TEST_F(ListingTest, PhoneListRunsOnWithOneHeaderAndOneFooter) {
  std::vector<Person> people = AddNumbered(75);  // longer than a printed page
  SHORT_PHONE(t.program);
  std::string expected = "\r" + PhoneHeader();
  for (const Person& p : people) expected += PhoneDetail(p);
  EXPECT_EQ(printer.bytes(), expected + "\r" + PageEnd(0, kLnamePageCol, 1));
  EXPECT_EQ(t.program.globals.REPORT_PAGE, 1);
  EXPECT_EQ(t.program.globals.REPORT_LINE, 1 + 2 + 75 + 2);
}

TEST_F(ListingTest, CtrlEscStopsAtTheNextCheckWithThePagePaddedAndFooted) {
  std::vector<Person> people = AddNumbered(5);
  const int32_t current = 3;
  t.addres.Get(current);

  // SHORT_PHONE checks once a person: the key arrives at the fourth check.
  t.term.Idle(3);
  t.term.Press(platform::kCtrlEsc);
  SHORT_PHONE(t.program);
  std::string expected = "\r" + PhoneHeader();
  // The check comes after the detail, so the fourth person is already printed when the key is
  // found.
  for (int i = 0; i < 4; ++i) expected += PhoneDetail(people[i]);
  EXPECT_EQ(printer.bytes(), expected + PageEnd(0, kLnamePageCol, 1));  // no report end
  EXPECT_EQ(store::POINTER(t.addres), current);
  EXPECT_FALSE(printer.in_job());

  // RPT_LNAME checks after the detail and after the comment loop: the fourth check follows the
  // second person's comment loop, before its record end.
  const size_t before = printer.bytes().size();
  t.term.Idle(3);
  t.term.Press(platform::kCtrlEsc);
  RPT_LNAME(t.program);
  // Two details use 8 lines, so the fill is 45. The second person lacks the return that ends a
  // record.
  EXPECT_EQ(printer.bytes().substr(before), "\r" + LnameHeader() + LnameDetail(people[0]) + "\r" +
                                                LnameDetail(people[1]) +
                                                PageEnd(45, kLnamePageCol, 1));
  EXPECT_EQ(store::POINTER(t.addres), current);
  EXPECT_EQ(t.term.keys_left(), 0u);
}

TEST_F(ListingTest, OtherKeysAreSwallowed) {
  std::vector<Person> people = AddNumbered(3);
  // With one check a person, four keys can be used up over three persons only if a check reads
  // more than one key.
  t.term.Type("q");
  t.term.Press(platform::kEsc);
  t.term.Idle(2);
  t.term.Press(platform::kEnter);
  t.term.Press(platform::kCtrlBreak);  // no stop screen, no wait for a key after it
  SHORT_PHONE(t.program);
  std::string expected = "\r" + PhoneHeader();
  for (const Person& p : people) expected += PhoneDetail(p);
  EXPECT_EQ(printer.bytes(), expected + "\r" + PageEnd(0, kLnamePageCol, 1));
  EXPECT_EQ(t.term.keys_left(), 0u);
}

TEST_F(ListingTest, TheRecordCurrentBeforeIsCurrentAfter) {
  AddNumbered(4);
  for (Listing listing : {RPT_LNAME, RPT_FNAME, SHORT_PHONE}) {
    t.addres.Get(2);
    // Copies, not references, or the buffer would be compared with itself after the listing.
    const store::AddressRecord add = t.addres.ADD;
    const store::Memo memo = t.addres.COMMENTS;
    listing(t.program);
    EXPECT_EQ(store::POINTER(t.addres), 2);
    EXPECT_EQ(t.addres.ADD, add);
    EXPECT_EQ(t.addres.COMMENTS, memo);
  }
  // No record current before: none after, and the listing still prints in full.
  t.addres.Set(store::Key::BY_LNAME);
  t.addres.Next();
  t.addres.Delete();
  // The checks below mean nothing unless no record is current here, so a failure ends the test.
  ASSERT_EQ(store::POINTER(t.addres), 0);
  const size_t before = printer.bytes().size();
  SHORT_PHONE(t.program);
  EXPECT_EQ(store::POINTER(t.addres), 0);
  EXPECT_EQ(
      std::count(printer.bytes().begin() + static_cast<long>(before), printer.bytes().end(), '\f'),
      1);
}

// Answers the printer's critical error from a script.
class ScriptedHandler final : public platform::CriticalErrorHandler {
 public:
  explicit ScriptedHandler(std::vector<platform::CriticalAction> answers)
      : answers_(std::move(answers)) {}
  platform::CriticalAction Handle(const platform::CriticalError& error) override {
    asked.push_back(error);
    // Answers go out in the order of the calls. One call more than scripted makes at() throw.
    platform::CriticalAction action = answers_.at(asked.size() - 1);
    return action;
  }
  std::vector<platform::CriticalError> asked;

 private:
  std::vector<platform::CriticalAction> answers_;
};

TEST_F(ListingTest, PrinterOffLineRetryAndFail) {
  std::vector<Person> people = AddNumbered(2);
  const std::string complete = "\r" + LnameHeader() + LnameDetail(people[0]) + "\r" +
                               LnameDetail(people[1]) + "\r" + "\r" + PageEnd(45, kLnamePageCol, 1);

  // Writes: CR_REPORT, header, first detail ... The third fails once; Retry gets it through.
  ScriptedHandler retry({platform::CriticalAction::kRetry});
  printer.set_critical_handler(&retry);
  printer.FailWrite(3);
  RPT_LNAME(t.program);
  EXPECT_EQ(printer.bytes(), complete);
  ASSERT_EQ(retry.asked.size(), 1u);
  EXPECT_EQ(retry.asked[0].device, "PRN");
  EXPECT_EQ(retry.asked[0].type, platform::CriticalType::kNotReady);

  // Fail: that detail is not printed and counts no lines; the listing goes on.
  platform::MemoryPrinter second;
  ScriptedHandler fail({platform::CriticalAction::kFail});
  second.set_critical_handler(&fail);
  second.FailWrite(3);
  testing::TestProgram other;
  other.services.printer = &second;
  // The fixture's Add writes to t, so the records are stored by hand. COMMENTS is left out because
  // the first two numbered persons have no memo.
  for (const Person& p : people) {
    other.addres.ClearBuf();
    store::Assign(other.addres.ADD.LNAME, p.lname);
    store::Assign(other.addres.ADD.FNAME, p.fname);
    store::Assign(other.addres.ADD.PHONE, p.phone);
    store::Assign(other.addres.ADD.ADDRESS, p.address);
    store::Assign(other.addres.ADD.CITY_PROV, p.city);
    store::Assign(other.addres.ADD.POSTALCODE, p.postal);
    other.addres.Add();
  }
  RPT_LNAME(other.program);
  // The first record's closing return is still written though its detail is lost. Only the second
  // detail counts, so the fill is 49, not 45.
  EXPECT_EQ(second.bytes(), "\r" + LnameHeader() + "\r" + LnameDetail(people[1]) + "\r" + "\r" +
                                PageEnd(49, kLnamePageCol, 1));
}

TEST_F(ListingTest, ThroughACommandDestination) {
  std::vector<Person> people = AddNumbered(3);
  // A writable array, because mkdtemp puts the chosen name over the X characters.
  char pattern[] = "/tmp/rollbook-listing-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(pattern);
  const std::string out = (dir / "phone.prn").string();
  platform::DevicePrinter device("|tee " + out);
  t.services.printer = &device;
  SHORT_PHONE(t.program);
  // device is destroyed before t, so the program must not keep its address.
  t.services.printer = &printer;

  // Reading at once relies on the command having finished its output by the time the listing
  // returns.
  std::ifstream in(out, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  std::string expected = "\r" + PhoneHeader();
  for (const Person& p : people) expected += PhoneDetail(p);
  EXPECT_EQ(got.str(), expected + "\r" + PageEnd(0, kLnamePageCol, 1));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rollbook::reports_test
