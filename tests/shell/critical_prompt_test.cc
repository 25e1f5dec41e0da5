/*
 * These tests check the box that reports a disk or device error and waits for the user's choice.
 * Two functions turn a CriticalError into the lines that say where and what; Handle draws them
 * with the actions on offer, waits for a letter, puts the screen back and returns the action, or
 * ends the program on Abort. Keys are queued before Handle is called. With none queued the wait
 * throws ScriptExhausted and leaves the box up, which is how its contents can be read.
 */
#include "shell/critical_prompt.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/process.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/headless_console.h"
#include "platform/testing/test_process.h"
#include "screen/screen.h"

namespace rollbook {
namespace {

using platform::CriticalAction;
using platform::CriticalError;
using platform::CriticalType;

// No drive is set here, yet the texts below name disk C:.
CriticalError Disk(CriticalType type, bool writing) {
  CriticalError e;
  e.type = type;
  e.writing = writing;
  return e;
}

// The direction is left unset, since the text for a device does not mention reading or writing.
CriticalError Device(const char* name, CriticalType type) {
  CriticalError e;
  e.character_device = true;
  e.device = name;
  e.type = type;
  return e;
}

struct TextCase {
  CriticalError error;
  const char* where;
  const char* type;
};

TEST(CriticalPromptTexts, DescribeTheError) {
  // Device names fill 8 columns, so "Printer" gets one blank and "AUX" five. PRN shows the same
  // "Printer off-line" for not ready and for a general failure, while AUX keeps the two apart.
  const TextCase cases[] = {
      {Disk(CriticalType::kDiskFull, true), "Error on disk C: during write", "Disk full"},
      {Disk(CriticalType::kWriteProtected, true), "Error on disk C: during write",
       "Write to write protected disk"},
      {Disk(CriticalType::kNotReady, false), "Error on disk C: during read", "Device not ready"},
      {Disk(CriticalType::kCrc, false), "Error on disk C: during read", "CRC data error"},
      {Disk(CriticalType::kSectorNotFound, false), "Error on disk C: during read",
       "Sector not found"},
      {Disk(CriticalType::kGeneralFailure, true), "Error on disk C: during write",
       "General failure"},
      {Device("PRN", CriticalType::kNotReady), "Error on Printer ", "Printer off-line"},
      {Device("PRN", CriticalType::kGeneralFailure), "Error on Printer ", "Printer off-line"},
      {Device("PRN", CriticalType::kOutOfPaper), "Error on Printer ", "Printer out of paper"},
      {Device("AUX", CriticalType::kNotReady), "Error on AUX     ", "Device not ready"},
      {Device("AUX", CriticalType::kGeneralFailure), "Error on AUX     ", "General failure"},
  };
  for (const TextCase& c : cases) {
    // Each check prints the other text of its row when it fails, which tells which case it was.
    EXPECT_EQ(CriticalWhereText(c.error), c.where) << c.type;
    EXPECT_EQ(CriticalTypeText(c.error), c.type) << c.where;
  }
}

class CriticalPromptTest : public testing::Test {
 protected:
  // The screen gets contents that a careless restore would lose: a row of # that runs beneath the
  // box, a colour of its own and a visible cursor. It is presented before the copy is taken, so
  // `before_` matches both the frame and the console.
  CriticalPromptTest()
      : clock_({2026, 3, 5, 10, 7}), screen_(term_, clock_), prompt_(screen_, process_) {
    screen_.SetColour(0x1E);
    screen_.CLEAR_AREA();
    screen_.WRITE_TEXT(11, 1, std::string(80, '#'));
    screen_.PLACE_CURSOR(5, 5);
    screen_.Present();
    before_ = screen_.frame();
  }
  // Columns count from 1 as on the screen, while substr counts from 0.
  std::string Row(int row, int col, int n) { return term_.RowText(row).substr(col - 1, n); }

  // Members are built in this order, and the screen needs the console and the clock, then the
  // prompt needs the screen and the process, so the order must stay.
  platform::HeadlessConsole term_;
  platform::FixedClock clock_;
  platform::TestProcess process_;
  screen::Screen screen_;
  CriticalPrompt prompt_;
  platform::Frame before_;
};

TEST_F(CriticalPromptTest, DiskErrorOffersRetryAndAbortOnly) {
  EXPECT_THROW(prompt_.Handle(Disk(CriticalType::kDiskFull, true)), platform::ScriptExhausted);
  EXPECT_EQ(Row(9, 14, 29), "Error on disk C: during write");
  EXPECT_EQ(Row(10, 14, 9), "Disk full");
  EXPECT_EQ(Row(11, 14, 7), "Action:");
  EXPECT_EQ(Row(11, 30, 33), "(R)etry  - After correcting error");
  EXPECT_EQ(Row(12, 30, 28), "(A)bort  - End this program!");
  // The rows that hold Fail and Ignore for a device stay blank for a disk, across the 52 columns
  // between the box's sides at 12 and 65.
  EXPECT_EQ(Row(13, 13, 52), std::string(52, ' '));
  EXPECT_EQ(Row(14, 13, 52), std::string(52, ' '));
  EXPECT_EQ(term_.Attr(11, 31), 0x4E);  // the letter stands out
  EXPECT_EQ(term_.Attr(11, 30), 0x4F);
  EXPECT_EQ(term_.frame().at(7, 12).ch, 0xC9);
  EXPECT_EQ(term_.frame().at(15, 65).ch, 0xBC);

  screen_.frame() = before_;  // the given-up wait left the box in the frame
  // F and I are not taken for a disk; other keys beep; a small r retries.
  term_.Type("fIx");
  term_.Type("r");
  EXPECT_EQ(prompt_.Handle(Disk(CriticalType::kDiskFull, true)), CriticalAction::kRetry);
  EXPECT_EQ(term_.beeps(), 3);
  EXPECT_EQ(screen_.frame(), before_);
  // The console is checked as well as the frame, so the restored screen has to be presented before
  // Handle returns.
  EXPECT_EQ(term_.frame(), before_);
}

TEST_F(CriticalPromptTest, PrinterOffersFailAndIgnore) {
  EXPECT_THROW(prompt_.Handle(Device("PRN", CriticalType::kNotReady)), platform::ScriptExhausted);
  EXPECT_EQ(Row(9, 14, 17), "Error on Printer ");
  EXPECT_EQ(Row(10, 14, 16), "Printer off-line");
  EXPECT_EQ(Row(13, 30, 34), "(F)ail   - Return error to program");
  EXPECT_EQ(Row(14, 30, 33), "(I)gnore - Error is not important");

  screen_.frame() = before_;
  // The choice is taken in either case: a capital F here, a small i below.
  term_.Type("F");
  EXPECT_EQ(prompt_.Handle(Device("PRN", CriticalType::kNotReady)), CriticalAction::kFail);
  term_.Type("i");
  EXPECT_EQ(prompt_.Handle(Device("PRN", CriticalType::kOutOfPaper)), CriticalAction::kIgnore);
  EXPECT_EQ(term_.beeps(), 0);
  EXPECT_EQ(screen_.frame(), before_);
}

TEST_F(CriticalPromptTest, AbortEndsTheProgramNormally) {
  term_.Type("a");
  // Abort leaves Handle by an exception, which is caught by hand so that its exit code can be
  // read; a plain return counts as a failure.
  try {
    prompt_.Handle(Disk(CriticalType::kNotReady, false));
    ADD_FAILURE() << "returned";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  // The error is kept in the prompt, apart from the exit code, which stays 0.
  EXPECT_EQ(prompt_.ending_error(), 71);
  // The box is already gone from the console when the exception leaves Handle.
  EXPECT_EQ(term_.frame(), before_);
}

}  // namespace
}  // namespace rollbook
