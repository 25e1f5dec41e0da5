// The fields of a form: the base class that ACCEPT drives, and the kinds every screen uses.
//
//   StopField      no picture: ACCEPT passes it without reading a key
//   PauseField     waits for one key
//   EntryField     one line through a picture: text of width n, date mm/dd/yy (a day number),
//                  long date, time, or a digit pattern such as "(###)###-####"
//   TextBoxField   rows x cols of text over a character buffer, with word wrap
//   MenuField      items to choose from with a highlight
//
// Positions are relative to the window the field belongs to. A procedure can add its own kind (the
// browse's list) by deriving from Field.
#ifndef ROLLBOOK_SCREEN_FIELDS_H_
#define ROLLBOOK_SCREEN_FIELDS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rollbook::screen {

class Screen;

// How a field edit ended.
enum class FieldExit {
  kForward,   // completed (Enter, Tab, Down, or a key the field hands to the procedure)
  kBackward,  // Esc or Up: back to the field visited before
  kTrap,      // a trap key: ACCEPT returns at once
};

// Field options, the high byte of a field's flag word.
inline constexpr uint8_t kRequired = 0x01;  // cannot be completed while blank (beep)
inline constexpr uint8_t kUpperCase =
    0x02;  // text to capitals at the start, letters typed as capitals
inline constexpr uint8_t kLeftJustify =
    0x04;                                   // one-line field: leading blanks removed on completion
inline constexpr uint8_t kWordWrap = 0x04;  // text box: words that run across a line end wrap
// Num Lock on for the edit. A Linux terminal keeps its keypad state to itself, so this flag is
// accepted and has no effect.
inline constexpr uint8_t kNumLock = 0x08;
inline constexpr uint8_t kInsertMode = 0x40;  // edit starts in insert mode; the old mode after

// Edit colour meaning "the normal colour with foreground and background swapped".
inline constexpr int kReverseColour = -1;

struct FieldColours {
  uint8_t normal = 0;         // 0: the colour of the screen cell at the field's first position
  int edit = kReverseColour;  // an attribute, or kReverseColour
};

class Field {
 public:
  Field(int row, int col) : row_(row), col_(col) {}
  virtual ~Field() = default;
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  int row() const { return row_; }
  int col() const { return col_; }

  // Called by AddField, once, when the field joins the top window's form; the base class resolves
  // a normal colour of 0 here.
  virtual void Attach(Screen& screen);
  // Edits the field until it is left. Keys come from screen.ReadKey(); a trap key
  // (screen.IsTrapKey) ends the edit with kTrap after taking the value as on completion.
  virtual FieldExit Edit(Screen& screen) = 0;
  // The auto-complete pass: completes the field as Enter would, without waiting. False when the
  // field cannot complete (a blank required field); the pass then stops and the field is edited.
  virtual bool CompleteNow(Screen& screen);
  virtual void Show(Screen&) {}   // variable to screen
  virtual void Take(Screen&) {}   // screen to variable
  virtual void Clear(Screen&) {}  // variable and screen blank

  const FieldColours& colours() const { return colours_; }
  void set_colours(FieldColours colours) { colours_ = colours; }
  uint8_t normal_colour() const { return colours_.normal; }
  uint8_t edit_colour() const;

 protected:
  int row_;
  int col_;
  FieldColours colours_;
};

// A field without picture: completes at once, without reading a key.
class StopField final : public Field {
 public:
  using Field::Field;
  FieldExit Edit(Screen&) override { return FieldExit::kForward; }
};

// Waits for one key. Esc and Up go back; a trap key traps; any other key completes it.
class PauseField final : public Field {
 public:
  PauseField(int row, int col, std::string prompt = {})
      : Field(row, col), prompt_(std::move(prompt)) {}
  void Attach(Screen& screen) override;
  FieldExit Edit(Screen& screen) override;
  void Show(Screen& screen) override;

 private:
  std::string prompt_;
};

enum class Picture {
  kString,    // width n, as stored
  kDate,      // mm/dd/yy over an int32 day number (0: blank); a typed year is never in the future
  kLongDate,  // "October 31, 1959" in 21 over an int32 day number
  kTime,      // " 3:05PM" in 7 over an int32 time value
  kPattern,   // '#' takes a digit, every other character stands; over a text of the pattern's width
};

// One line of entry.
//
// Keys: characters type (insert or overwrite, stopping at the width), Left/Right, Home/End,
// Backspace, Del, Ins (toggles the mode; the cursor shape follows). Enter, Tab and Down complete;
// Esc, Up and Shift-Tab go back. A trap key takes the value and traps. Completion is refused with a
// beep, the field staying open, when a required field is blank or a date or time is impossible.
// A digit pattern takes digits only and the cursor steps over its fixed characters.
class EntryField final : public Field {
 public:
  // A text variable: kString (the width is the variable's) or kPattern with `pattern` (the
  // variable as wide as the pattern).
  EntryField(int row, int col, std::span<char> text, uint8_t options = 0);
  EntryField(int row, int col, std::span<char> text, std::string_view pattern, uint8_t options = 0);
  // A number variable: kDate, kLongDate or kTime.
  EntryField(int row, int col, int32_t* value, Picture picture, uint8_t options = 0);

  FieldExit Edit(Screen& screen) override;
  bool CompleteNow(Screen& screen) override;
  void Show(Screen& screen) override;
  void Take(Screen& screen) override;
  void Clear(Screen& screen) override;

  int width() const { return static_cast<int>(shown_.size()); }
  // The text on the screen (what Take stores).
  const std::string& shown() const { return shown_; }

 private:
  std::string Format() const;  // the variable as shown
  // Stores `text` in the variable; false for an impossible date or time, nothing stored. A text
  // that reads exactly as the variable is shown leaves the variable as it is: a picture can show
  // less than the variable holds (the century of a date, the seconds of a time, a phone text that
  // does not fit its pattern), and a field the user did not change must not lose that.
  bool Store(const std::string& text, Screen& screen);
  bool IsBlank(const std::string& text) const;
  void Draw(Screen& screen, uint8_t attr) const;
  bool IsSlot(int pos) const;

  Picture picture_;
  std::string pattern_;  // kPattern, kDate: '#' slots
  std::span<char> text_;
  int32_t* number_ = nullptr;
  uint8_t options_;
  std::string shown_;
};

// Rows x cols of text over `text` (rows * cols characters, line after line), e.g. the 7 x 30 memo.
// Arrows move within the box; Up on the first line and Esc go back; Enter and Tab complete, and so
// does Down on the last line. With kWordWrap, a word that a change (any key but Del) leaves running
// across a line end moves whole to the start of the next line, the following text shifting on.
class TextBoxField final : public Field {
 public:
  // REQUIRES: text.size() == rows * cols.
  TextBoxField(int row, int col, int rows, int cols, std::span<char> text, uint8_t options = 0);

  FieldExit Edit(Screen& screen) override;
  void Show(Screen& screen) override;
  void Take(Screen& screen) override;
  void Clear(Screen& screen) override;

  const std::string& shown() const { return shown_; }

  // Word wrap of `text` laid out in lines of `cols`: every word running across a line end that
  // fits on a line is moved to the next line by inserting blanks before it, as long as the blanks
  // at the end of the text make room. *cursor (an index) moves with its character.
  static void WrapWords(std::string& text, int cols, int* cursor);

 private:
  void Draw(Screen& screen, uint8_t attr) const;

  int rows_;
  int cols_;
  std::span<char> text_;
  uint8_t options_;
  std::string shown_;
};

struct MenuItem {
  int row;
  int col;
  std::string text;
  uint8_t normal;
  uint8_t highlight;
};

// A menu: the highlight starts on the item whose text equals the variable (trailing blanks
// ignored), else on item 1. Arrows go to the nearest item that way (with `wrap`, past the edge to
// the far side), Home/End to the first/last item, Tab/Shift-Tab to the next/previous item, a
// letter or digit to the next item that starts with it. Enter stores the item's text in the
// variable, sets MENU_CHOICE() and completes; Esc goes back.
class MenuField final : public Field {
 public:
  MenuField(int row, int col, std::span<char> variable, std::vector<MenuItem> items, bool wrap);

  FieldExit Edit(Screen& screen) override;
  bool CompleteNow(Screen& screen) override;
  void Show(Screen& screen) override;
  void Take(Screen& screen) override;
  void Clear(Screen& screen) override;

  // 0-based index of the highlighted item.
  int highlighted() const { return current_; }

 private:
  enum class Way { kUp, kDown, kLeft, kRight };
  int StartItem() const;
  int Nearest(Way way) const;
  void DrawItem(Screen& screen, int index, bool lit) const;
  void Choose(Screen& screen);

  std::span<char> variable_;
  std::vector<MenuItem> items_;
  bool wrap_;
  int current_ = 0;
};

}  // namespace rollbook::screen

#endif  // ROLLBOOK_SCREEN_FIELDS_H_
