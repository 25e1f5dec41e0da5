// A whole program without a terminal, for screen tests of the procedures: a headless console with
// scripted keys, a fixed clock, an in-memory file set, a test process, and a Program over them.
//
//   TestProgram t;
//   t.AddPerson("Smith", "John", "(416)555-1212");
//   t.term.Press(platform::kEsc);
//   t.Run("SHO_LNAME");
//   EXPECT_EQ(t.term.RowText(6).substr(2, 15), "Smith          ");
#ifndef ROLLBOOK_TESTS_SUPPORT_TEST_PROGRAM_H_
#define ROLLBOOK_TESTS_SUPPORT_TEST_PROGRAM_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/services.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/headless_console.h"
#include "platform/testing/memory_file_system.h"
#include "platform/testing/test_process.h"
#include "program/program.h"
#include "screen/screen.h"
#include "store/addres_file.h"
#include "store/fatal.h"
#include "store/operations.h"
#include "store/testing/throwing_fatal_handler.h"

namespace rollbook::testing {

// A stop screen that remembers its messages and lets the program go on.
class RecordingStopScreen final : public StopScreen {
 public:
  void SHOW_STOP(std::string_view message) override { messages.emplace_back(message); }
  std::vector<std::string> messages;
};

class TestProgram {
 public:
  explicit TestProgram(std::span<const ProcedureEntry> procedures = {})
      : clock(platform::DateTime{2026, 3, 5, 14, 30, 0, 0}),
        screen(term, clock),
        addres(files, clock, fatal),
        program(services, screen, addres) {
    services.console = &term;
    services.clock = &clock;
    services.files = &files;
    services.process = &process;
    program.set_procedures(procedures);
    program.stop_screen = &stop;
    addres.Create();
  }

  // Adds a record through the store; returns its record number.
  int32_t AddPerson(std::string_view lname, std::string_view fname, std::string_view phone = "",
                    std::string_view address = "", std::string_view memo = "") {
    addres.ClearBuf();
    store::Assign(addres.ADD.LNAME, lname);
    store::Assign(addres.ADD.FNAME, fname);
    store::Assign(addres.ADD.PHONE, phone);
    store::Assign(addres.ADD.ADDRESS, address);
    store::Assign(addres.COMMENTS, memo);
    addres.Add();
    EXPECT_EQ(addres.error(), 0);
    return addres.Pointer();
  }

  // Runs the procedure; a test that gives too few keys sees ScriptExhausted.
  void Run(std::string_view procedure) { program.Call(procedure); }

  // The data store's checker finds nothing wrong.
  void ExpectSound() {
    for (const auto& f : addres.Check()) ADD_FAILURE() << f.file << ": " << f.message;
  }

  platform::HeadlessConsole term;
  platform::FixedClock clock;
  platform::MemoryFileSystem files;
  platform::TestProcess process;
  platform::Services services;
  store::ThrowingFatalHandler fatal;
  screen::Screen screen;
  store::AddresFile addres;
  RecordingStopScreen stop;
  Program program;
};

}  // namespace rollbook::testing

#endif  // ROLLBOOK_TESTS_SUPPORT_TEST_PROGRAM_H_
