// One-line entry through a picture.
#include <algorithm>

#include "platform/keys.h"
#include "screen/edit_buffer.h"
#include "screen/editing_keys.h"
#include "screen/fields.h"
#include "screen/formats.h"
#include "screen/screen.h"

namespace rollbook::screen {
namespace {

using namespace platform;  // key codes

// Typing reaches only the '#' positions, so slot 2 is text position 3, just past the first slash.
constexpr std::string_view kDatePattern = "##/##/##";
constexpr int kTimeWidth = 7;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Keeps the length by padding on the right: "  AB " becomes "AB   ". An all-blank text returns
// early, since substr would throw on npos.
std::string LeftJustified(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos || first == 0) return text;
  std::string out = text.substr(first);
  out.resize(text.size(), ' ');
  return out;
}

}  // namespace

EntryField::EntryField(int row, int col, std::span<char> text, uint8_t options)
    : Field(row, col), picture_(Picture::kString), text_(text), options_(options) {
  // Also fixes width(), which is the size of shown_.
  shown_ = Format();
}

EntryField::EntryField(int row, int col, std::span<char> text, std::string_view pattern,
                       uint8_t options)
    : Field(row, col),
      picture_(Picture::kPattern),
      pattern_(pattern),
      text_(text),
      options_(options) {
  shown_ = Format();
}

EntryField::EntryField(int row, int col, int32_t* value, Picture picture, uint8_t options)
    : Field(row, col), picture_(picture), number_(value), options_(options) {
  // Format does not read this pattern; IsSlot and Edit do, to step over the slashes and to refuse
  // anything but digits.
  if (picture_ == Picture::kDate) pattern_ = kDatePattern;
  shown_ = Format();
}

std::string EntryField::Format() const {
  switch (picture_) {
    case Picture::kString:
      return std::string(text_.data(), text_.size());
    case Picture::kPattern:
      return FormatPattern(pattern_, std::string_view(text_.data(), text_.size()));
    case Picture::kDate:
      return FormatDate(*number_);
    case Picture::kLongDate:
      return FormatLongDate(*number_);
    case Picture::kTime: {
      // A time value of 0 is no time.
      return *number_ == 0 ? std::string(kTimeWidth, ' ') : FormatTime(*number_);
    }
  }
  return {};
}

// Without a pattern every position is a slot. With one, `pos` must lie inside it, so a text
// checked here may not be longer than its pattern.
bool EntryField::IsSlot(int pos) const {
  return pattern_.empty() || pattern_[static_cast<size_t>(pos)] == '#';
}

// Fixed characters do not count as content: in a date, "  /  /  " is blank because the slashes are
// not slots.
bool EntryField::IsBlank(const std::string& text) const {
  for (int i = 0; i < static_cast<int>(text.size()); ++i)
    if (IsSlot(i) && text[static_cast<size_t>(i)] != ' ') {
      // A long date's comma is part of its blank form.
      if (picture_ == Picture::kLongDate && text[static_cast<size_t>(i)] == ',') continue;
      return false;
    }
  return true;
}

bool EntryField::Store(const std::string& text, Screen& screen) {
  // kString is left out because an unchanged text may still have leading blanks for kLeftJustify
  // to remove.
  if (picture_ != Picture::kString && text == Format()) {
    shown_ = text;
    return true;
  }
  switch (picture_) {
    case Picture::kString: {
      std::string value = (options_ & kLeftJustify) ? LeftJustified(text) : text;
      std::copy_n(value.begin(), std::min(value.size(), text_.size()), text_.begin());
      break;
    }
    case Picture::kPattern: {
      // A blank entry is stored as blanks only, so "(   )   -    " does not leave its brackets and
      // dash in the variable.
      std::string value = IsBlank(text) ? std::string(text.size(), ' ') : text;
      value.resize(text_.size(), ' ');
      std::copy(value.begin(), value.end(), text_.begin());
      break;
    }
    case Picture::kDate: {
      // The current date goes along because the typed year has only two digits.
      auto day = ParseDate(text, screen.CURRENT_DATE());
      if (!day) return false;
      *number_ = *day;
      break;
    }
    case Picture::kLongDate: {
      auto day = ParseLongDate(text);
      if (!day) return false;
      *number_ = *day;
      break;
    }
    case Picture::kTime: {
      auto time = ParseTime(text);
      if (!time) return false;
      *number_ = *time;
      break;
    }
  }
  // Formats again from the variable, so the screen shows what was really stored, such as a
  // left-justified text.
  shown_ = Format();
  return true;
}

void EntryField::Draw(Screen& screen, uint8_t attr) const {
  screen.WriteAt(row_, col_, shown_, attr);
}

void EntryField::Show(Screen& screen) {
  shown_ = Format();
  Draw(screen, normal_colour());
}

void EntryField::Take(Screen& screen) {
  // An impossible date or time stays on the screen, the variable unchanged, so that the
  // completion pass that follows a trap key stops on it instead of dropping what was typed.
  Store(shown_, screen);
  Draw(screen, normal_colour());
}

// number_ is null for the text constructors, which tells the two kinds of variable apart. Zero is
// the blank value of a date or time. kRequired is not checked here.
void EntryField::Clear(Screen& screen) {
  if (number_ != nullptr) {
    *number_ = 0;
  } else {
    std::fill(text_.begin(), text_.end(), ' ');
  }
  Show(screen);
}

// Works from shown_, not from the variable, so an impossible date that Take left on the screen is
// refused here. On a refusal shown_ and the variable both stay as they were.
bool EntryField::CompleteNow(Screen& screen) {
  std::string text = shown_;
  if (options_ & kUpperCase) std::transform(text.begin(), text.end(), text.begin(), Upper);
  if ((options_ & kRequired) && IsBlank(text)) return false;
  if (!Store(text, screen)) return false;
  Draw(screen, normal_colour());
  return true;
}

FieldExit EntryField::Edit(Screen& screen) {
  // Starting from the shown text lets the user correct an entry that an earlier Store refused.
  std::string start = shown_;
  if (options_ & kUpperCase) std::transform(start.begin(), start.end(), start.begin(), Upper);
  // A blank pattern shows its fixed characters while it is edited.
  if (!pattern_.empty() && IsBlank(start)) {
    // "(###)###-####" becomes "(   )   -    ", the same length as before, so the slot positions
    // still fit.
    start = pattern_;
    std::replace(start.begin(), start.end(), '#', ' ');
  }
  EditBuffer buf(start, SlotsOf(pattern_, width()));

  const SavedArea cursor = screen.SaveArea(1, 1, 0, 0);
  const bool mode_before = screen.insert_mode();
  if (options_ & kInsertMode) screen.set_insert_mode(true);
  screen.set_insert_mode(screen.insert_mode());  // the cursor shape follows the mode

  // Every exit goes through here. With kInsertMode the mode from before the edit comes back;
  // without it, a switch made with Ins stays on for later fields.
  auto finish = [&](FieldExit exit) {
    screen.set_insert_mode((options_ & kInsertMode) ? mode_before : screen.insert_mode());
    screen.RestoreArea(cursor);
    screen.frame().cursor_insert = screen.insert_mode();
    Draw(screen, normal_colour());
    return exit;
  };

  for (;;) {
    shown_ = buf.text();
    Draw(screen, edit_colour());
    // In a full field the cursor stands one past the last character, which can be off the screen:
    // column 51 with 30 characters gives 81, held to 80 on an 80-column screen.
    screen.PLACE_CURSOR(row_, std::min(col_ + buf.position(), screen.cols()));
    int key = screen.ReadKey();
    // Tested before the character keys, so a trap key is not typed into the text. kRequired is not
    // checked on this way out.
    if (screen.IsTrapKey(key)) {
      // A trap key takes a possible value; an impossible one stays shown for the caller's
      // completion pass to refuse, the variable keeping its value.
      if (!Store(buf.text(), screen)) shown_ = buf.text();
      return finish(FieldExit::kTrap);
    }
    if (IsCharacterKey(key)) {
      char ch = static_cast<char>(key);
      if (options_ & kUpperCase) ch = Upper(ch);
      // The digit test comes first, so a refused character does not reach the buffer. Long dates
      // and times have no pattern and take any character here; Store judges them on completion.
      if ((!pattern_.empty() && !IsDigit(ch)) || !buf.Type(ch, screen.insert_mode()))
        screen.SOUND_BEEP();
      continue;
    }
    if (ApplyEditingKey(screen, buf, key)) continue;
    switch (key) {
      case kHome:
        buf.Home();
        break;
      case kEnd:
        buf.End();
        break;
      case kEnter:
      case kTab:
      case kDown:
        // Only forward exits insist on a value; a blank required field can still be left backward.
        if ((options_ & kRequired) && IsBlank(buf.text())) {
          screen.SOUND_BEEP();
          break;
        }
        if (!Store(buf.text(), screen)) {
          screen.SOUND_BEEP();  // an impossible date or time: the field stays open
          break;
        }
        return finish(FieldExit::kForward);
      // Esc is not a cancel: a possible value is stored just as on Enter.
      case kEsc:
      case kUp:
      case kShiftTab:
        // A backward exit keeps what was typed when it is a possible value, else the variable's.
        if (!Store(buf.text(), screen)) shown_ = Format();
        return finish(FieldExit::kBackward);
      default:
        screen.SOUND_BEEP();
        break;
    }
  }
}

}  // namespace rollbook::screen
