#include "browse/list_field.h"

#include "platform/keys.h"
#include "screen/screen.h"

namespace rollbook::browse {

namespace keys = platform;

ListField::ListField(int row, int col, int rows, int width, uint8_t colour, int* bar_row)
    : Field(row, col), rows_(rows), width_(width), colour_(colour), bar_row_(bar_row) {
  set_colours({colour, screen::kReverseColour});
}

uint8_t ListField::bar_colour() const {
  uint8_t swapped = static_cast<uint8_t>(((colour_ & 0x0F) << 4) | ((colour_ >> 4) & 0x0F));
  return swapped & 0x77;
}

bool ListField::RowBlank(screen::Screen& screen, int r) const {
  for (int c = 0; c < width_; ++c) {
    uint8_t ch = screen.CellAt(row_ + r - 1, col_ + c).ch;
    if (ch != ' ' && ch != 0) return false;
  }
  return true;
}

void ListField::Highlight(screen::Screen& screen, int r, bool on) const {
  screen.Paint(row_ + r - 1, col_, 1, width_, on ? bar_colour() : colour_);
}

bool ListField::Move(screen::Screen& screen, int* r, int step) const {
  int at = *r;
  do {
    if ((step < 0 && at == 1) || (step > 0 && at == rows_)) {
      *r = at;
      return false;
    }
    at += step;
  } while (RowBlank(screen, at));
  *r = at;
  return true;
}

screen::FieldExit ListField::Edit(screen::Screen& screen) {
  // The list owns the colours of its rows: a scroll or a repaint may have moved or removed the
  // old bar.
  screen.Paint(row_, col_, rows_, width_, colour_);
  int r = (*bar_row_ < 1 || *bar_row_ > rows_) ? 1 : *bar_row_;
  if (RowBlank(screen, r)) {
    r = 0;
    for (int i = 1; i <= rows_; ++i) {
      if (!RowBlank(screen, i)) {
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
    if (screen.IsTrapKey(key)) return complete(screen::FieldExit::kTrap);
    int was = r;
    switch (key) {
      case keys::kUp:
        if (!Move(screen, &r, -1)) return complete(screen::FieldExit::kForward);
        break;
      case keys::kDown:
        if (!Move(screen, &r, +1)) return complete(screen::FieldExit::kForward);
        break;
      case keys::kHome:
        r = 1;
        break;
      case keys::kEnd:
        r = rows_;
        while (r > 1 && RowBlank(screen, r)) --r;
        break;
      case keys::kTab:
      case keys::kRight:
        if (!Move(screen, &r, +1)) return complete(screen::FieldExit::kForward);
        break;
      case keys::kShiftTab:
      case keys::kLeft:
        if (!Move(screen, &r, -1)) {
          Highlight(screen, was, false);
          return screen::FieldExit::kBackward;
        }
        break;
      case keys::kEsc:
        return screen::FieldExit::kBackward;
      case keys::kEnter:
      case keys::kBackspace:
      case keys::kPgUp:
      case keys::kPgDn:
      case keys::kIns:
      case keys::kDel:
      case keys::kCtrlPgUp:
      case keys::kCtrlPgDn:
        return complete(screen::FieldExit::kForward);
      default:
        if (keys::IsCharacterKey(key)) return complete(screen::FieldExit::kForward);
        screen.SOUND_BEEP();
        break;
    }
    if (r != was) Highlight(screen, was, false);
  }
}

}  // namespace rollbook::browse
