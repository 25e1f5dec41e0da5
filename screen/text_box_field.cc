// A multi-line text box over a character buffer, with word wrap.
#include <algorithm>
#include <utility>

#include "platform/keys.h"
#include "screen/edit_buffer.h"
#include "screen/editing_keys.h"
#include "screen/fields.h"
#include "screen/screen.h"

namespace rollbook::screen {

using namespace platform;  // key codes

// The box works on its own copy, shown_, and text_ is the caller's buffer: Show copies text_ into
// shown_, while Take and the end of Edit copy it back.
TextBoxField::TextBoxField(int row, int col, int rows, int cols, std::span<char> text,
                           uint8_t options)
    : Field(row, col), rows_(rows), cols_(cols), text_(text), options_(options) {
  shown_.assign(text_.data(), text_.size());
}

// Pushes a word that straddles two lines down whole by inserting blanks before it, keeping the
// length fixed. With cols 10, "abc defghijk" followed by blanks breaks between i (9) and j (10);
// the word starts at 4, so 6 blanks go in and d lands at 10. Later lines are checked on the text
// already shifted.
void TextBoxField::WrapWords(std::string& text, int cols, int* cursor) {
  const int n = static_cast<int>(text.size());
  if (cols <= 1) return;
  for (int end = cols - 1; end + 1 < n; end += cols) {
    // `end` is the last position of a line; a word runs across when both sides are taken.
    if (text[static_cast<size_t>(end)] == ' ' || text[static_cast<size_t>(end + 1)] == ' ')
      continue;
    int line_start = end - cols + 1;
    int start = end;
    while (start > line_start && text[static_cast<size_t>(start - 1)] != ' ') --start;
    if (start == line_start) continue;  // a word as long as the line stays where it is
    int shift = end + 1 - start;
    size_t last = text.find_last_not_of(' ');
    // Only trailing blanks may be given up, so the resize below cuts off nothing but spaces.
    int room = n - 1 - static_cast<int>(last);
    if (room < shift) continue;  // moving it would push text off the end
    text.insert(static_cast<size_t>(start), static_cast<size_t>(shift), ' ');
    text.resize(static_cast<size_t>(n));
    // A cursor at or after the start of the moved word travels with it; one before it stays put.
    if (cursor != nullptr && *cursor >= start) *cursor = std::min(*cursor + shift, n);
  }
}

// The buffer must reach at least the start of the last line, because substr throws when its start
// lies past the end.
void TextBoxField::Draw(Screen& screen, uint8_t attr) const {
  for (int r = 0; r < rows_; ++r)
    screen.WriteAt(
        row_ + r, col_,
        std::string_view(shown_).substr(static_cast<size_t>(r * cols_), static_cast<size_t>(cols_)),
        attr);
}

void TextBoxField::Show(Screen& screen) {
  shown_.assign(text_.data(), text_.size());
  Draw(screen, normal_colour());
}

// The copy has no bounds check, so shown_ must never be longer than text_.
void TextBoxField::Take(Screen& screen) {
  std::copy(shown_.begin(), shown_.end(), text_.begin());
  Draw(screen, normal_colour());
}

void TextBoxField::Clear(Screen& screen) {
  std::fill(text_.begin(), text_.end(), ' ');
  Show(screen);
}

FieldExit TextBoxField::Edit(Screen& screen) {
  const int n = static_cast<int>(shown_.size());
  // Leaves without reading a key; a zero cols_ would otherwise divide by zero below.
  if (n == 0 || cols_ <= 0) return FieldExit::kForward;
  // An area of no rows and columns: only the cursor state is wanted.
  const SavedArea cursor = screen.SaveArea(1, 1, 0, 0);
  const bool mode_before = screen.insert_mode();
  if (options_ & kInsertMode) screen.set_insert_mode(true);
  screen.set_insert_mode(screen.insert_mode());

  // Every exit passes through here, so Esc and trap keys store the edited text too.
  auto finish = [&](FieldExit exit) {
    std::copy(shown_.begin(), shown_.end(), text_.begin());
    // A box that forces insert mode gives back the mode it found; otherwise an Ins toggle made
    // here stays in force.
    screen.set_insert_mode((options_ & kInsertMode) ? mode_before : screen.insert_mode());
    screen.RestoreArea(cursor);
    // Must follow RestoreArea, which brings back the old cursor shape.
    screen.frame().cursor_insert = screen.insert_mode();
    Draw(screen, normal_colour());
    return exit;
  };

  EditBuffer buf(shown_);
  for (;;) {
    shown_ = buf.text();
    Draw(screen, edit_colour());
    // The cursor may stand at n, just past the text; it is then shown on the last cell.
    int shown_at = std::min(buf.cursor(), n - 1);
    screen.PLACE_CURSOR(row_ + shown_at / cols_, col_ + shown_at % cols_);
    int key = screen.ReadKey();
    if (screen.IsTrapKey(key)) return finish(FieldExit::kTrap);
    const int line = shown_at / cols_;
    bool changed = false;
    if (IsCharacterKey(key)) {
      changed = buf.Type(static_cast<char>(key), screen.insert_mode());
      if (!changed) screen.SOUND_BEEP();
    } else if (!ApplyEditingKey(screen, buf, key, &changed)) {
      // Del leaves `changed` alone: no wrap, the text after the cursor closes up as it is.
      switch (key) {
        case kUp:
          if (line == 0) return finish(FieldExit::kBackward);
          buf.MoveTo(buf.cursor() - cols_);
          break;
        case kDown:
          if (line == rows_ - 1) return finish(FieldExit::kForward);
          buf.MoveTo(buf.cursor() + cols_);
          break;
        case kHome:
          buf.MoveTo(line * cols_);
          break;
        case kEnd: {
          int start = line * cols_;
          int end = start + cols_;
          while (end > start && buf.text()[static_cast<size_t>(end - 1)] == ' ') --end;
          buf.MoveTo(std::min(end, start + cols_ - 1));
          break;
        }
        case kEnter:
        case kTab:
          return finish(FieldExit::kForward);
        case kEsc:
        case kShiftTab:
          return finish(FieldExit::kBackward);
        default:
          screen.SOUND_BEEP();
          break;
      }
    }
    if (changed && (options_ & kWordWrap)) {
      std::string text = buf.text();
      int at = buf.cursor();
      WrapWords(text, cols_, &at);
      buf.Replace(std::move(text), at);
    }
  }
}

}  // namespace rollbook::screen
