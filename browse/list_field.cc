/*
 * Moves a highlight bar over the filled rows of a page and ends the edit on keys that its owner
 * must handle, such as paging, Ins or a locate character. Edit works on its own copy of the bar
 * row and stores it through the shared pointer only when it completes forward or on a trap key.
 * The page is only read here; its owner refills it between edits.
 */
#include "browse/list_field.h"

#include "platform/keys.h"
#include "screen/screen.h"

namespace rollbook::browse {

ListField::ListField(int row, int col, int rows, int width, uint8_t colour, int* bar_row,
                     const PageTable& page)
    : Field(row, col), rows_(rows), width_(width), colour_(colour), bar_row_(bar_row), page_(page) {
  set_colours({colour, screen::kReverseColour});
}

// The mask clears the high bit of each half of the attribute, which stand for bright text and for
// blink or a bright background: 0xF0 becomes 0x70.
uint8_t ListField::bar_colour() const { return screen::ReverseOf(colour_) & 0x77; }

void ListField::Highlight(screen::Screen& screen, int r, bool on) const {
  screen.Paint(row_ + r - 1, col_, 1, width_, on ? bar_colour() : colour_);
}

// Skips blank rows. On failure the row is left at the edge, 1 or the last, even if that row is
// blank; KeyAction relies on this when it paints the scrolled-in row at BAR_ROW.
bool ListField::Move(int* r, int step) const {
  int at = *r;
  do {
    if ((step < 0 && at == 1) || (step > 0 && at == rows_)) {
      *r = at;
      return false;
    }
    at += step;
  } while (RowBlank(at));
  *r = at;
  return true;
}

screen::FieldExit ListField::Edit(screen::Screen& screen) {
  // The list owns the colours of its rows: a scroll or a repaint may have moved or removed the
  // old bar.
  screen.Paint(row_, col_, rows_, width_, colour_);
  // A stored row out of range counts as row 1, and a blank one gives way to the first filled row.
  int r = (*bar_row_ < 1 || *bar_row_ > rows_) ? 1 : *bar_row_;
  if (RowBlank(r)) {
    r = 0;
    for (int i = 1; i <= rows_; ++i) {
      if (!RowBlank(i)) {
        r = i;
        break;
      }
    }
    if (r == 0) return screen::FieldExit::kForward;  // nothing to choose: complete at once
  }

  auto complete = [&](screen::FieldExit exit) {
    *bar_row_ = r;
    return exit;
  };
  for (;;) {
    Highlight(screen, r, true);
    int key = screen.ReadKey();
    // Tested before the switch, so a trapped Ctrl-Enter still stores the bar row that KeyAction
    // then reads.
    if (screen.IsTrapKey(key)) return complete(screen::FieldExit::kTrap);
    int was = r;
    switch (key) {
      case platform::kUp:
        // Running off the edge completes the field, which lets the engine scroll in one more
        // record.
        if (!Move(&r, -1)) return complete(screen::FieldExit::kForward);
        break;
      case platform::kDown:
        if (!Move(&r, +1)) return complete(screen::FieldExit::kForward);
        break;
      case platform::kHome:
        r = 1;
        break;
      case platform::kEnd:
        // A short page ends above the last row, so the search walks up to the last filled one.
        r = rows_;
        while (r > 1 && RowBlank(r)) --r;
        break;
      case platform::kTab:
      case platform::kRight:
        if (!Move(&r, +1)) return complete(screen::FieldExit::kForward);
        break;
      case platform::kShiftTab:
      case platform::kLeft:
        if (!Move(&r, -1)) {
          Highlight(screen, was, false);
          // Going backward leaves the stored bar row as it was before this edit.
          return screen::FieldExit::kBackward;
        }
        break;
      case platform::kEsc:
        return screen::FieldExit::kBackward;
      case platform::kEnter:
      case platform::kBackspace:
      case platform::kPgUp:
      case platform::kPgDn:
      case platform::kIns:
      case platform::kDel:
      case platform::kCtrlPgUp:
      case platform::kCtrlPgDn:
        return complete(screen::FieldExit::kForward);
      default:
        // Character keys go to the engine as locate text; whatever is left only beeps.
        if (platform::IsCharacterKey(key)) return complete(screen::FieldExit::kForward);
        screen.SOUND_BEEP();
        break;
    }
    if (r != was) Highlight(screen, was, false);
  }
}

}  // namespace rollbook::browse
