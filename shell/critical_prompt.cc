/*
 * Asks the user what to do about a disk or device error and turns the answer into a
 * platform::CriticalAction. Handle copies the current frame, draws the box with both texts and the
 * choices, reads raw keys until one fits a choice on offer, then puts the copy back. Abort alone
 * does not return: it leaves through EndProgram. The choice table drives both the drawing and the
 * key test, so the two must filter on device_only alike.
 */
#include "shell/critical_prompt.h"

#include <string_view>

#include "shell/error_box.h"
#include "store/errors.h"

namespace rollbook {
namespace {

constexpr int kTop = 7, kLeft = 12, kBottom = 15, kRight = 65;
constexpr int kTextCol = 14, kWhereRow = 9, kTypeRow = 10;
// The choices stack down from the action row, so four of them fill rows 11-14 and a fifth would
// land on the bottom edge.
constexpr int kActionRow = 11, kChosenCol = 21, kChoiceCol = 30;

struct Choice {
  char letter;
  std::string_view line;
  platform::CriticalAction action;
  bool device_only;
};
constexpr Choice kChoices[] = {
    {'R', "(R)etry  - After correcting error", platform::CriticalAction::kRetry, false},
    {'A', "(A)bort  - End this program!", platform::CriticalAction::kFail, false},
    {'F', "(F)ail   - Return error to program", platform::CriticalAction::kFail, true},
    {'I', "(I)gnore - Error is not important", platform::CriticalAction::kIgnore, true},
};
constexpr char kAbort = 'A';

// Trailing blanks are trimmed first, so a name padded to "PRN     " still matches; the comparison
// is case-sensitive.
bool IsPrinter(const platform::CriticalError& error) {
  std::string_view name = error.device;
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name == "PRN";
}

}  // namespace

std::string CriticalWhereText(const platform::CriticalError& error) {
  if (!error.character_device) {
    std::string text = "Error on disk ";
    text += error.drive;
    text += ": during ";
    text += error.writing ? "write" : "read";
    return text;
  }
  std::string name = IsPrinter(error) ? "Printer " : error.device;
  // Pads or cuts the device name to exactly 8 characters: "COM1" gains four blanks.
  name.resize(8, ' ');
  return "Error on " + name;
}

std::string CriticalTypeText(const platform::CriticalError& error) {
  using platform::CriticalType;
  switch (error.type) {
    case CriticalType::kWriteProtected:
      return "Write to write protected disk";
    case CriticalType::kCrc:
      return "CRC data error";
    case CriticalType::kSectorNotFound:
      return "Sector not found";
    case CriticalType::kOutOfPaper:
      return "Printer out of paper";
    case CriticalType::kDiskFull:
      return "Disk full";
    case CriticalType::kNotReady:
      if (IsPrinter(error)) return "Printer off-line";
      return "Device not ready";
    case CriticalType::kGeneralFailure:
      break;
  }
  if (error.character_device && IsPrinter(error)) return "Printer off-line";
  return "General failure";
}

platform::CriticalAction CriticalPrompt::Handle(const platform::CriticalError& error) {
  platform::Frame& frame = screen_.frame();
  const platform::Frame saved = frame;

  DrawErrorBox(frame, kTop, kLeft, kBottom, kRight);
  PutText(frame, kWhereRow, kTextCol, CriticalWhereText(error), kErrorBoxColour);
  PutText(frame, kTypeRow, kTextCol, CriticalTypeText(error), kErrorBoxColour);
  PutText(frame, kActionRow, kTextCol, "Action:", kErrorBoxColour);
  int row = kActionRow;
  for (const Choice& choice : kChoices) {
    if (choice.device_only && !error.character_device) continue;
    PutText(frame, row, kChoiceCol, choice.line, kErrorBoxColour);
    PutText(frame, row, kChoiceCol + 1, std::string_view(&choice.letter, 1), kErrorHighlight);
    ++row;
  }
  frame.cursor_visible = false;
  screen_.Present();

  for (;;) {
    int key = screen_.ReadRawKey();
    char letter =
        key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : static_cast<char>(key);
    const Choice* chosen = nullptr;
    for (const Choice& choice : kChoices) {
      // A key from 256 up would lose its high bits in the cast to char: 338 would become 82, 'R',
      // and count as Retry.
      if (key < 256 && letter == choice.letter && (!choice.device_only || error.character_device)) {
        chosen = &choice;
      }
    }
    if (chosen == nullptr) {
      screen_.SOUND_BEEP();
      continue;
    }
    // Retry's line still stands from column 30, so a shorter answer would leave its end showing.
    // The 44 blanks cover columns 21-64 and spare the right edge at 65.
    PutText(frame, kActionRow, kChosenCol, std::string(kRight - kChosenCol, ' '), kErrorBoxColour);
    PutText(frame, kActionRow, kChosenCol, chosen->line, kErrorBoxColour);
    screen_.Present();
    // The frame goes back before either way out, cursor state included.
    screen_.frame() = saved;
    screen_.Present();
    if (chosen->letter == kAbort) {
      ending_error_ = store::kCriticalErrorAbort;
      EndProgram(process_, 0);
    }
    return chosen->action;
  }
}

}  // namespace rollbook
