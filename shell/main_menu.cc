#include "shell/main_menu.h"

#include <memory>
#include <optional>
#include <vector>

#include "platform/keys.h"
#include "screen/fields.h"
#include "screen/formats.h"
#include "screen/screen.h"
#include "store/record.h"

namespace rollbook {
namespace {

using namespace platform;  // key codes

// MAIN's variables, kept from one call to the next.
struct MainLocals {
  store::Text<32> MENU_CHOICE_TEXT;  // the menu field's variable: the text of the item chosen
  MainLocals() { MENU_CHOICE_TEXT.fill(' '); }
};

constexpr uint8_t kWindowColour = 0x1F;  // bright white on blue
constexpr uint8_t kTitleColour = 0x1E;   // yellow on blue
constexpr uint8_t kHeadColour = 0x1B;    // light cyan on blue
constexpr uint8_t kFootColour = 0x17;    // light grey on blue
constexpr uint8_t kClockColour = 0x17;

// Menu item colours: A for every item but 5, B (the normal colours swapped) for item 5.
constexpr uint8_t kItemNormal = 0x1B;
constexpr uint8_t kItemLitA = 0x4E;  // yellow on red
constexpr uint8_t kItemLitB = 0x31;  // blue on cyan

constexpr int kDateRow = 6, kDateCol = 3;
constexpr int kTimeRow = 6, kTimeCol = 72;

struct Area {
  int row, col, rows, cols;
  uint8_t attr;
};
// Painted in this order; a later area wins where they overlap.
constexpr Area kAreas[] = {
    {2, 2, 1, 77, kTitleColour}, {4, 2, 3, 77, kHeadColour},    {21, 2, 4, 78, kFootColour},
    {3, 2, 1, 78, kHeadColour},  {21, 5, 1, 18, kWindowColour},
};

struct Label {
  int row, col;
  const char* text;
};
// Each takes the colour of the cell under its first character.
constexpr Label kLabels[] = {
    {2, 35, "Tidy Rollbook"},
    {3, 26, "  Your Personal Address Book  "},
    {7, 29, "Enter, Edit and View in:"},
    {11, 28, "Print Complete Rollbook:"},
    {15, 29, "Print Phone Numbers only:"},
    {17, 40, "OR"},
    {23, 10, "  Rollbook Desk, 414 Lantern Row, Brookhaven, Ontario  Z9Z 9Z9 "},
    {24, 38, "Thanks!"},
};

std::vector<screen::MenuItem> MenuItems() {
  return {
      {8, 32, "1. LAST NAME ORDER", kItemNormal, kItemLitA},
      {9, 32, "2. FIRST NAME ORDER", kItemNormal, kItemLitA},
      {12, 32, "3. LAST NAME ORDER", kItemNormal, kItemLitA},
      {13, 32, "4. FIRST NAME ORDER", kItemNormal, kItemLitA},
      {16, 32, "5. FIRST NAME ORDER", kItemNormal, kItemLitB},
      {18, 39, "Quit", kItemNormal, kItemLitA},
  };
}

enum MainField { kFirstStop = 1, kSecondStop = 2, kMenu = 3 };

screen::Window OpenMainScreen(screen::Screen& scr, MainLocals& locals) {
  screen::Window win = scr.OPEN_SCREEN(1, 1, 25, 80, kWindowColour);
  for (const Area& a : kAreas) scr.Paint(a.row, a.col, a.rows, a.cols, a.attr);
  // The double frame, divided under the heading on row 5; the lines keep the painted colours.
  scr.Box(1, 1, 25, 80, std::nullopt);
  scr.WriteAt(5, 1, "\xCC", std::nullopt);
  for (int col = 2; col <= 79; ++col) scr.WriteAt(5, col, "\xCD", std::nullopt);
  scr.WriteAt(5, 80, "\xB9", std::nullopt);
  for (const Label& l : kLabels) scr.WriteAt(l.row, l.col, l.text, std::nullopt);
  scr.AddField(std::make_unique<screen::StopField>(6, 79));
  scr.AddField(std::make_unique<screen::StopField>(6, 79));
  scr.AddField(std::make_unique<screen::MenuField>(6, 79, locals.MENU_CHOICE_TEXT, MenuItems(),
                                                   /*wrap=*/true));
  return win;
}

}  // namespace

void MAIN(Program& p) {
  screen::Screen& scr = p.screen;
  MainLocals& locals = p.LocalsOf<MainLocals>();
  screen::Window win = OpenMainScreen(scr, locals);
  scr.PLACE_CURSOR();
  locals.MENU_CHOICE_TEXT.fill(' ');

  for (;;) {
    scr.WriteAt(kDateRow, kDateCol, screen::FormatLongDate(scr.CURRENT_DATE()), kClockColour);
    scr.WriteAt(kTimeRow, kTimeCol, screen::FormatTime(scr.CURRENT_TIME()), kClockColour);
    scr.CLEAR_TRAPS();
    scr.TRAP_KEY(kCtrlEsc);
    scr.TRAP_KEY(kCtrlEnter);
    scr.ACCEPT();
    if (scr.LAST_KEY() == kCtrlEsc) return;
    if (scr.LAST_KEY() == kCtrlEnter) {
      // Choose the highlighted item: the menu completes in the auto-complete pass.
      scr.TAKE_FIELDS();
      scr.GOTO_FIELD(scr.LAST_FIELD());
      scr.COMPLETE_REST();
      continue;
    }
    switch (scr.LAST_FIELD()) {
      case kFirstStop:
        if (scr.LAST_KEY() == kEsc) return;
        break;
      case kSecondStop:
        scr.GOTO_FIELD_RELATIVE(scr.LAST_KEY() == kEsc ? -1 : +1);
        break;
      case kMenu:
        switch (scr.MENU_CHOICE()) {
          case 1:
            p.Call("SHO_LNAME");
            break;
          case 2:
            p.Call("SHO_FNAME");
            break;
          case 3:
            p.Call("RPT_LNAME");
            break;
          case 4:
            p.Call("RPT_FNAME");
            break;
          case 5:
            p.Call("SHORT_PHONE");
            break;
          case 6:
            return;
          default:
            break;
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace rollbook
