// Hostile input: records holding every byte 0x00-0xFF in every field and in the memo, drawn on
// every screen and printed in every listing, and long runs of random keys on the main menu with
// everything it calls. Every frame goes through the terminal renderer into a strict terminal
// model: no control byte from the data may reach the terminal, and the model must show what was
// drawn. The printer gets the data bytes as they are. The file set passes the checker after all.
//
// ROLLBOOK_RANDOM_KEYS sets the number of random keys (default 20,000; fuzz/run-style long runs
// use 100,000 or more).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/process.h"
#include "platform/services.h"
#include "platform/testing/checking_console.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/headless_console.h"
#include "platform/testing/memory_file_system.h"
#include "platform/testing/printer_memory.h"
#include "platform/testing/test_process.h"
#include "program/program.h"
#include "screen/screen.h"
#include "shell/rollbook.h"
#include "store/addres_file.h"
#include "store/fatal.h"
#include "store/record.h"
#include "store/testing/throwing_fatal_handler.h"

namespace rollbook {
namespace {

using namespace platform;  // key codes

class QuietStop final : public StopScreen {
 public:
  void SHOW_STOP(std::string_view message) override { messages.emplace_back(message); }
  std::vector<std::string> messages;
};

constexpr int kRecords = 40;

// Field byte j of record k: every value 0-255 turns up in every field across the records.
template <size_t N>
void Hostile(store::Text<N>& field, int k) {
  for (size_t j = 0; j < N; ++j) field[j] = static_cast<char>((k * static_cast<int>(N) + j) & 0xFF);
}

struct HostileBook {
  HostileBook() : screen(term, clock), addres(files, clock, fatal), program(os, screen, addres) {
    os.console = &term;
    os.clock = &clock;
    os.files = &files;
    os.printer = &printer;
    os.process = &process;
    program.set_procedures(ProcedureTable());
    program.stop_screen = &stop;
    addres.Create();
    for (int k = 0; k < kRecords; ++k) {
      Hostile(addres.ADD.LNAME, k);
      Hostile(addres.ADD.FNAME, k + 3);
      Hostile(addres.ADD.ADDRESS, k + 5);
      Hostile(addres.ADD.PHONE, k + 7);
      Hostile(addres.ADD.CITY_PROV, k + 11);
      Hostile(addres.ADD.POSTALCODE, k + 13);
      Hostile(addres.ADD.MISCELLANEOU, k + 17);
      Hostile(addres.COMMENTS, k);
      addres.ADD.BIRTHDATE = k % 4 == 0 ? -k * 1000003 : k * 99991;
      addres.Add();
      EXPECT_EQ(addres.error(), 0);
    }
  }

  void ExpectSound() {
    for (const auto& f : addres.Check()) ADD_FAILURE() << f.file << ": " << f.message;
  }

  // Runs a procedure until it returns or the keys run out.
  void Run(std::string_view procedure) {
    try {
      program.Call(procedure);
    } catch (const ScriptExhausted&) {
    }
  }

  testing::CheckingConsole term;
  FixedClock clock{DateTime{2026, 3, 5, 14, 30, 0, 0}};
  MemoryFileSystem files;
  MemoryPrinter printer;
  TestProcess process;
  Services os;
  store::ThrowingFatalHandler fatal;
  screen::Screen screen;
  store::AddresFile addres;
  QuietStop stop;
  Program program;
};

TEST(HostileInput, EveryByteOnEveryScreenReachesTheTerminalAsAGlyph) {
  for (const char* browse : {"SHO_LNAME", "SHO_FNAME"}) {
    HostileBook b;
    // Each record in turn: the form shows it, Ctrl-Esc leaves the form, Down moves on; at the
    // end PgUp back over the pages, and Esc.
    for (int k = 0; k < kRecords; ++k) {
      b.term.Press(kEnter);
      b.term.Press(kCtrlEsc);
      b.term.Press(kDown);
    }
    for (int k = 0; k < 4; ++k) b.term.Press(kPgUp);
    b.term.Press(kEsc);
    b.Run(browse);
    EXPECT_EQ(b.term.keys_left(), 0u) << browse;
    EXPECT_EQ(b.term.problem(), "") << browse;
    EXPECT_GT(b.term.presents(), 2 * kRecords) << browse;
    b.ExpectSound();
  }
}

TEST(HostileInput, ListingsPrintTheDataBytesAsTheyAre) {
  for (const char* listing : {"RPT_LNAME", "RPT_FNAME", "SHORT_PHONE"}) {
    HostileBook b;
    b.Run(listing);
    EXPECT_EQ(b.term.problem(), "") << listing;
    const std::string& out = b.printer.bytes();
    ASSERT_FALSE(out.empty()) << listing;
    for (int32_t n = 1; n <= kRecords; ++n) {
      b.addres.Get(n);
      ASSERT_EQ(b.addres.error(), 0);
      if (b.addres.ADD.LNAME[0] == ' ' && b.addres.ADD.LNAME[14] == ' ') continue;
      // The middle of the last name: no blanks around it to be trimmed.
      std::string inner(b.addres.ADD.LNAME.data() + 1, 13);
      EXPECT_NE(out.find(inner), std::string::npos) << listing << ": record " << n;
    }
  }
}

// Found by fuzz/screens_fuzz (clang build): the listings keep their variables in structs that are
// all named Locals in an unnamed namespace; keyed by typeid, where such names compare equal across
// files (clang with libstdc++), RPT_FNAME got the variables RPT_LNAME made.
TEST(HostileInput, EachListingKeepsItsOwnVariables) {
  // Each listing alone, on a book of its own, then all of them one after another on one book:
  // the run together prints exactly what the runs alone printed.
  auto alone = [](const char* listing) {
    HostileBook b;
    b.Run(listing);
    return b.printer.bytes();
  };
  const std::string lname = alone("RPT_LNAME");
  const std::string fname = alone("RPT_FNAME");
  const std::string phone = alone("SHORT_PHONE");
  ASSERT_NE(lname, fname);
  HostileBook b;
  b.Run("RPT_LNAME");
  b.Run("RPT_FNAME");
  b.Run("SHORT_PHONE");
  b.Run("RPT_LNAME");
  EXPECT_TRUE(b.printer.bytes() == lname + fname + phone + lname);
  EXPECT_EQ(b.term.problem(), "");
}

// Keys as the terminal console hands them on: named keys often, characters of every code.
int RandomKey(std::mt19937& rng) {
  static constexpr int kNamed[] = {
      kEsc,   kEnter,   kBackspace, kTab,      kShiftTab, kHome,     kUp,
      kPgUp,  kLeft,    kRight,     kEnd,      kDown,     kPgDn,     kIns,
      kDel,   kCtrlEsc, kCtrlEnter, kCtrlPgUp, kCtrlPgDn, kCtrlLeft, kCtrlRight,
      kCtrlQ, kF1,      kEnter,     kDown,     kUp,       kEnter,    kEsc};
  unsigned r = rng() % 100;
  if (r < 45) return kNamed[rng() % std::size(kNamed)];
  if (r < 70) return static_cast<int>('0' + rng() % 10);
  if (r < 85) return static_cast<int>('A' + rng() % 26);
  return static_cast<int>(32 + rng() % 224);
}

TEST(HostileInput, RandomKeysOnTheMainMenuAndEverythingItCalls) {
  int keys = 20000;
  if (const char* env = std::getenv("ROLLBOOK_RANDOM_KEYS")) keys = std::atoi(env);
  HostileBook b;
  std::mt19937 rng(19951031);
  for (int i = 0; i < keys; ++i) {
    // Ctrl-Break and the stop screen are tested on their own; here the keys stay on the menu's
    // side of it.
    b.term.Press(RandomKey(rng));
  }
  int runs = 0;
  while (b.term.keys_left() > 0) {
    size_t before = b.term.keys_left();
    try {
      b.program.Call("MAIN");
    } catch (const ScriptExhausted&) {
    } catch (const ProgramExit&) {
    }
    ASSERT_LT(b.term.keys_left(), before) << "the menu returned without reading a key";
    ASSERT_EQ(b.term.problem(), "");
    ++runs;
  }
  b.ExpectSound();
  std::printf("random keys: %d, main menu runs: %d, records now: %u, stop screens: %zu\n", keys,
              runs, b.addres.live_count(), b.stop.messages.size());
}

}  // namespace
}  // namespace rollbook
