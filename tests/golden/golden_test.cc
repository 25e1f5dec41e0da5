// Whole screens of the program, and one page of each listing, against the literal files in
// tests/golden/screens and tests/golden/listings (see golden.h for their form and for how to take
// new ones).
#include "tests/golden/golden.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/day_number.h"
#include "platform/keys.h"
#include "platform/process.h"
#include "platform/testing/fault_file_system.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/headless_console.h"
#include "platform/testing/memory_file_system.h"
#include "platform/testing/printer_memory.h"
#include "platform/testing/test_process.h"
#include "shell/rollbook.h"
#include "store/addres_file.h"
#include "store/fatal.h"
#include "store/operations.h"
#include "store/testing/throwing_fatal_handler.h"

namespace rollbook {
namespace {

using namespace platform;  // key codes

// Text fields hold code page 437 bytes, where 82 hex is e acute. A literal is split after that
// escape when the next letter is a hex digit, as in "Qu\x82" "bec", because the compiler would
// otherwise read the letter as part of the escape.
struct Person {
  const char* lname;
  const char* fname;
  const char* address;
  const char* city;
  const char* postal;
  const char* phone;
  Date birth;  // {0, 0, 0}: none
  const char* misc;
  const char* memo;
};

// Twenty people: more than a page of the browse (17 rows) and of the phone list's columns.
// clang-format off
constexpr Person kPeople[] = {
    {"Adams", "Zoe", "12 Elm Street", "Toronto, ON", "M5V 2T6", "(416)555-0101", {1959, 10, 31},
     "golf on Sundays", "Met at the conference. Sends a card every year."},
    {"Brown", "Carl", "4 Bay Road", "Hamilton, ON", "L8P 4R5", "(905)555-0102", {2005, 5, 12}, "",
     ""},
    {"Chen", "Li", "88 King St W", "Toronto, ON", "M5H 1A1", "(416)555-0103", {0, 0, 0}, "", ""},
    {"Dub\x82", "Ren\x82", "3 Rue Principale", "Qu\x82" "bec, QC", "G1R 4P5", "(418)555-0104",
     {1948, 2, 29}, "cousin", ""},
    {"Evans", "Mary", "17 Oak Avenue", "Ottawa, ON", "K1P 5G3", "(613)555-0105", {1972, 7, 4},
     "", "Allergic to cats."},
    {"Fischer", "Hans", "9 Lake Drive", "Kingston, ON", "K7L 3N6", "(613)555-0106", {0, 0, 0}, "",
     ""},
    {"Garcia", "Ana", "250 Queen St E", "Toronto, ON", "M5A 1S3", "(416)555-0107", {1990, 12, 1},
     "", ""},
    {"Hughes", "Tom", "6 Pine Crescent", "Barrie, ON", "L4M 2B1", "(705)555-0108", {1965, 3, 15},
     "", ""},
    {"Ito", "Ken", "41 Cedar Lane", "Guelph, ON", "N1H 3T9", "(519)555-0109", {0, 0, 0}, "", ""},
    {"Jones", "Beth", "1200 Main Street", "London, ON", "N6A 1A1", "(519)555-0110", {1981, 8, 23},
     "", ""},
    {"Khan", "Omar", "77 Birch Road", "Mississauga, ON", "L5B 3C2", "(905)555-0111",
     {1999, 11, 11}, "", ""},
    {"Lee", "Grace", "5 Maple Court", "Waterloo, ON", "N2L 3G1", "(519)555-0112", {0, 0, 0}, "",
     ""},
    {"Martin", "Paul", "300 Front St", "Toronto, ON", "M5V 3A8", "(416)555-0113", {1955, 1, 9},
     "", ""},
    {"Nolan", "Sara", "14 Hill Street", "Sudbury, ON", "P3E 2H2", "(705)555-0114", {0, 0, 0}, "",
     ""},
    {"O'Neil", "Sean", "2 Harbour Road", "Halifax, NS", "B3J 1S9", "(902)555-0115", {1977, 6, 30},
     "", ""},
    {"Patel", "Ravi", "63 Elgin St", "Ottawa, ON", "K2P 1L4", "(613)555-0116", {0, 0, 0}, "", ""},
    {"Quinn", "Ella", "8 Shore Road", "Victoria, BC", "V8W 1A1", "(250)555-0117", {1986, 4, 2},
     "", ""},
    {"Roy", "Luc", "19 Rue Ste-Anne", "Montr\x82" "al, QC", "H2X 1Y4", "(514)555-0118", {0, 0, 0},
     "", ""},
    {"Smith", "John", "10 Downing Ave", "Winnipeg, MB", "R3C 0A1", "(204)555-0119", {1960, 9, 9},
     "", ""},
    {"Tremblay", "Marc", "55 Boul. Laurier", "Laval, QC", "H7N 5H9", "(450)555-0120", {0, 0, 0},
     "", ""},
};
// clang-format on

class Golden : public ::testing::Test {
 protected:
  // The fixed clock keeps the date and time that the program sees the same on every run, so the
  // stored screens and listings stay comparable.
  Golden() : clock_({2026, 3, 5, 10, 7}) {
    os_.console = &term_;
    os_.clock = &clock_;
    os_.files = &files_;
    os_.printer = &printer_;
    os_.process = &process_;
  }

  // Builds the file through the store's own operations, so the program opens what the store itself
  // wrote. The AddresFile object is local and is gone before the program starts.
  void WriteAddressBook() {
    store::AddresFile addres(files_, clock_, fatal_);
    store::CREATE(addres);
    ASSERT_EQ(store::ERRCODE(addres), 0);
    for (const Person& p : kPeople) {
      // Cleared for each person because the birth date below is assigned only when there is one.
      store::CLEARBUF(addres);
      store::Assign(addres.ADD.LNAME, p.lname);
      store::Assign(addres.ADD.FNAME, p.fname);
      store::Assign(addres.ADD.ADDRESS, p.address);
      store::Assign(addres.ADD.CITY_PROV, p.city);
      store::Assign(addres.ADD.POSTALCODE, p.postal);
      store::Assign(addres.ADD.PHONE, p.phone);
      store::Assign(addres.ADD.MISCELLANEOU, p.misc);
      // DayNumber gives no value for a date outside the calendar, and {0, 0, 0} is such a date, so
      // the result is dereferenced only for people with a birth date.
      if (p.birth.year != 0)
        addres.ADD.BIRTHDATE = *DayNumber(p.birth.year, p.birth.month, p.birth.day);
      store::Assign(addres.COMMENTS, p.memo);
      store::ADD(addres);
      ASSERT_EQ(store::ERRCODE(addres), 0);
    }
  }

  // Runs the program over the keys given so far; the screen is then the one it waits on.
  void RunUntilItWaits() {
    // Collects what the program reports as errors; the tests don't compare it.
    std::ostringstream errors;
    try {
      // Keys are queued beforehand, and the console throws ScriptExhausted when the program asks
      // for one more. That exception is the expected way out, and it leaves the last screen in
      // term_ for Dump. A normal return means that the program ended by itself, which fails the
      // test.
      RunRollbook(os_, {}, errors);
      ADD_FAILURE() << "the program ended instead of waiting for a key";
    } catch (const ScriptExhausted&) {
    }
  }

  // Only queues the keys; nothing reads them until RunUntilItWaits.
  void Keys(std::initializer_list<int> keys) {
    for (int k : keys) term_.Press(k);
  }

  HeadlessConsole term_;
  FixedClock clock_;
  MemoryFileSystem files_;
  MemoryPrinter printer_;
  TestProcess process_;
  // Serves only the file object in WriteAddressBook; the program is started with os_ alone.
  store::ThrowingFatalHandler fatal_;
  // Points at the members above. Assigning a new value to files_ or printer_ therefore resets what
  // the program sees without setting the pointer again, while a test can also point it at another
  // object.
  Services os_;
};

// One run of the program: the keys lead to the screen that is captured when they run out. An empty
// list captures the main menu itself.
struct Scene {
  const char* file;
  std::vector<int> keys;  // from the main menu
};

TEST_F(Golden, Screens) {
  const Scene scenes[] = {
      {"screens/main_menu.screen", {}},
      {"screens/browse_last_name.screen", {kEnter, kDown, kDown}},
      {"screens/browse_first_name.screen", {kDown, kEnter, kPgDn}},
      {"screens/update_add.screen", {kEnter, kIns}},
      {"screens/update_change.screen", {kEnter, kEnter}},
      {"screens/update_delete.screen", {kEnter, kDown, kDown, kDel}},
      {"screens/stop_screen.screen", {kCtrlBreak}},
  };
  // The console is shared by all scenes. Each run ends only when its queued keys are used up, so
  // none is left over for the next scene.
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.file);
    // Gives every scene the same twenty records, whatever the scene before did to the file.
    files_ = MemoryFileSystem();
    WriteAddressBook();
    for (int key : scene.keys) term_.Press(key);
    RunUntilItWaits();
    EXPECT_GOLDEN(scene.file, term_.Dump());
  }
}

// Damages the data file after it was written in good order. No key is queued, so the screen
// compared is the first one on which the program waits.
TEST_F(Golden, FatalReport) {
  WriteAddressBook();
  // A reference, so the change below lands in the stored file itself and not in a copy.
  std::vector<uint8_t>& data = files_.Bytes(files_.FullPath("ADDRES.DAT"));
  data[0] = 'X';  // the signature
  RunUntilItWaits();
  EXPECT_GOLDEN("screens/fatal_report.screen", term_.Dump());
}

TEST_F(Golden, CriticalErrorPrompt) {
  // Written through files_ before the fault is set, so these writes neither fail nor count toward
  // nth.
  WriteAddressBook();
  FaultFileSystem faulty(files_);
  // The wrapper passes its work on to files_, so the program finds the address book there.
  os_.files = &faulty;
  // The first write to ADDRES.DAT fails, and being sticky the fault stays for later ones. Writes
  // to files with other names are not touched.
  faulty.InjectFault({.ops = FaultFileSystem::kWrite,
                      .nth = 1,
                      .sys_errno = ENOSPC,
                      .sticky = true,
                      .path_contains = "ADDRES.DAT"});
  // Change a record and save it: the write meets a full disk.
  Keys({kEnter, kEnter, kCtrlEnter});
  // No answer to the prompt is queued, so the program is still waiting on it when the screen is
  // taken.
  RunUntilItWaits();
  EXPECT_GOLDEN("screens/critical_prompt.screen", term_.Dump());
}

// Compares the bytes sent to the printer, not the screen.
TEST_F(Golden, ListingPages) {
  struct Page {
    const char* file;
    // Two presses of Down, then Enter, choose the third item, the listing by last name.
    int downs;  // from the first item of the menu
  };
  const Page pages[] = {
      {"listings/last_name.prn", 2},
      {"listings/first_name.prn", 3},
      {"listings/phone_numbers.prn", 4},
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(page.file);
    files_ = MemoryFileSystem();
    // Empties the printer so that each comparison holds one listing and not those printed before
    // it.
    printer_ = MemoryPrinter();
    WriteAddressBook();
    for (int i = 0; i < page.downs; ++i) term_.Press(kDown);
    term_.Press(kEnter);
    RunUntilItWaits();
    EXPECT_GOLDEN(page.file, printer_.bytes());
  }
}

}  // namespace
}  // namespace rollbook
