// A full disk met by a write of the data store: the critical-error prompt comes up, and Retry once
// there is room again finishes the operation as if nothing had happened.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/testing/fault_file_system.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/headless_console.h"
#include "platform/testing/memory_file_system.h"
#include "platform/testing/test_process.h"
#include "screen/screen.h"
#include "shell/critical_prompt.h"
#include "store/addres_file.h"
#include "store/fatal.h"
#include "store/operations.h"
#include "store/testing/throwing_fatal_handler.h"

namespace rollbook {
namespace {

// The scripted console, with a hook run before each key is read (the user making room on the disk
// while the prompt waits).
class UserConsole final : public platform::Console {
 public:
  void Present(const platform::Frame& frame) override { term.Present(frame); }
  int ReadKey() override {
    if (before_key) before_key();
    return term.ReadKey();
  }
  bool KeyWaiting(int* key) override { return term.KeyWaiting(key); }
  void Beep(int hz, int hundredths) override { term.Beep(hz, hundredths); }

  platform::HeadlessConsole term;
  std::function<void()> before_key;
};

bool PromptShown(const platform::HeadlessConsole& term) {
  return term.RowText(9).substr(13, 29) == "Error on disk C: during write" &&
         term.RowText(10).substr(13, 9) == "Disk full";
}

TEST(DiskFull, RetryAfterMakingRoomCompletesTheAdd) {
  platform::FixedClock clock({2026, 3, 5, 10, 7});
  platform::MemoryFileSystem mem;
  platform::FaultFileSystem files(mem);
  store::ThrowingFatalHandler fatal;
  UserConsole console;
  platform::TestProcess process;
  screen::Screen scr(console, clock);
  CriticalPrompt prompt(scr, process);
  files.set_critical_handler(&prompt);

  store::AddresFile addres(files, clock, fatal);
  store::CREATE(addres);
  ASSERT_EQ(store::ERRCODE(addres), 0);
  scr.SetColour(0x1F);
  scr.CLEAR_AREA();
  const platform::Frame before = scr.frame();

  platform::FaultFileSystem::Fault full;
  full.sys_errno = ENOSPC;
  full.sticky = true;
  full.path_contains = "ADDRES.DAT";
  files.InjectFault(full);

  // First answer: Retry with the disk still full, so the prompt comes again. Then a key that is
  // not a choice (beep), and Retry once the user has made room.
  int prompts = 0;
  console.before_key = [&] {
    if (PromptShown(console.term)) ++prompts;
    if (prompts == 2) files.ClearFault();
  };
  console.term.Type("r");
  console.term.Type("x");
  console.term.Type("R");

  store::CLEARBUF(addres);
  store::Assign(addres.ADD.LNAME, "Smith");
  store::Assign(addres.ADD.FNAME, "Ann");
  store::Assign(addres.COMMENTS, "met at the library");
  store::ADD(addres);

  EXPECT_EQ(store::ERRCODE(addres), 0);
  EXPECT_EQ(prompts, 3);  // the beep left the prompt up: asked before the second and third key
  EXPECT_EQ(console.term.beeps(), 1);
  EXPECT_EQ(console.term.keys_left(), 0u);
  EXPECT_GE(files.injected(), 2);
  EXPECT_EQ(scr.frame(), before);  // the prompt's area put back

  addres.Close();
  store::AddresFile again(mem, clock, fatal);
  store::OPEN(again);
  ASSERT_EQ(store::ERRCODE(again), 0);
  EXPECT_TRUE(again.Check().empty());
  EXPECT_EQ(again.live_count(), 1u);
  store::GET(again, 1);
  ASSERT_EQ(store::ERRCODE(again), 0);
  EXPECT_EQ(store::View(again.ADD.LNAME), "Smith          ");
  EXPECT_EQ(store::View(again.COMMENTS).substr(0, 18), "met at the library");
}

TEST(DiskFull, AbortEndsTheProgramWithCodeZero) {
  platform::FixedClock clock({2026, 3, 5, 10, 7});
  platform::MemoryFileSystem mem;
  platform::FaultFileSystem files(mem);
  store::ThrowingFatalHandler fatal;
  UserConsole console;
  platform::TestProcess process;
  screen::Screen scr(console, clock);
  CriticalPrompt prompt(scr, process);
  files.set_critical_handler(&prompt);
  store::AddresFile addres(files, clock, fatal);
  store::CREATE(addres);
  ASSERT_EQ(store::ERRCODE(addres), 0);

  bool closed = false;
  process.AddExitHook([&] {
    addres.Close();
    closed = true;
  });
  platform::FaultFileSystem::Fault full;
  full.sticky = true;
  files.InjectFault(full);
  console.term.Type("a");
  store::CLEARBUF(addres);
  store::Assign(addres.ADD.LNAME, "Smith");
  try {
    store::ADD(addres);
    ADD_FAILURE() << "the add came back";
  } catch (const platform::ProgramExit& exit) {
    EXPECT_EQ(exit.code, 0);
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(prompt.ending_error(), 71);
}

}  // namespace
}  // namespace rollbook
