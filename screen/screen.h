// The text screen of every procedure: windows that save the cells beneath them, the colour
// override, drawing, and field input (ACCEPT) with trap keys.
//
// Positions are rows 1-25 and columns 1-80, relative to the top window (the whole screen when no
// window is open). Colours are PC attribute bytes.
//
// This header is the contract the procedures are written against; fields.h has the field kinds.
#ifndef ROLLBOOK_SCREEN_SCREEN_H_
#define ROLLBOOK_SCREEN_SCREEN_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"

namespace rollbook::screen {

class Field;
class Screen;

// An open window. Closing it (Close(), or destroying the handle: a procedure's RETURN) puts back
// exactly the cells and cursor that were beneath it when it opened. Windows close most recent
// first: closing one closes every window opened after it.
class Window {
 public:
  Window() = default;
  Window(Window&& other) noexcept;
  Window& operator=(Window&& other) noexcept;
  ~Window();
  void Close();
  bool is_open() const { return screen_ != nullptr; }

 private:
  friend class Screen;
  Window(Screen* screen, int depth) : screen_(screen), depth_(depth) {}
  Screen* screen_ = nullptr;
  int depth_ = 0;
};

class Screen {
 public:
  Screen(platform::Console& console, platform::Clock& clock);
  ~Screen();

  // ---- Windows ----
  // OPEN_SCREEN: saves the cells beneath rows x cols at (row, col) (absolute), fills the area with
  // spaces in `attr` (the colour override when one is in force), makes it the top window, selects
  // field 1 and sets LAST_KEY() to 0. Fields are added with AddField after opening.
  Window OpenScreen(int row, int col, int rows, int cols, uint8_t attr);
  // Adds a field to the top window's form; fields are numbered from 1 in the order added.
  // Returns its number. The screen keeps the field for as long as the window is open.
  int AddField(std::unique_ptr<Field> field);
  Field& field(int number);
  int field_count() const;

  // ---- Colours and drawing (top-window relative) ----
  // FORCE_COLOURS(fg, bg): attribute 16 * bg + fg % 16 (+ 128 when fg >= 16) replaces the colour
  // of all later output, windows included. FORCE_COLOURS(): clears it.
  void FORCE_COLOURS(int fg, int bg);
  void FORCE_COLOURS();
  // The colour of CLEAR_AREA, WRITE_TEXT and SCROLL_AREA's vacated lines while no override is in
  // force. Opening a window sets it to the window's colour.
  void SetColour(uint8_t attr);
  uint8_t colour() const;
  void CLEAR_AREA();  // the whole top window
  void CLEAR_AREA(int row, int col, int rows, int cols);
  // n > 0 moves the lines up n, n < 0 down -n; vacated lines are blank.
  void SCROLL_AREA(int row, int col, int rows, int cols, int n);
  void WRITE_TEXT(int row, int col, std::string_view text);
  // Text in an explicit colour (the override still wins); attr nullopt: each character keeps the
  // colour of the cell it lands on... the text takes the colour of the cell under its first
  // character.
  void WriteAt(int row, int col, std::string_view text, std::optional<uint8_t> attr);
  // Sets the attribute of a rectangle, leaving its characters.
  void Paint(int row, int col, int rows, int cols, uint8_t attr);
  // Reads a cell (top-window relative).
  platform::Cell CellAt(int row, int col) const;
  // Puts one character cell.
  void PutCell(int row, int col, uint8_t ch, uint8_t attr);

  // ---- Cursor, speaker, clock ----
  void PLACE_CURSOR(int row, int col);  // place and show
  void PLACE_CURSOR();                  // hide
  void SetInsertCursor(bool insert);    // cursor shape: bar for insert, block for overwrite
  void SOUND_BEEP(int hz = 150, int hundredths = 16);
  int32_t CURRENT_DATE();  // day number
  int32_t CURRENT_TIME();  // time value

  // ---- Field input ----
  void ACCEPT();
  int LAST_FIELD() const;
  int NEXT_FIELD() const;
  int LAST_KEY() const;
  void TRAP_KEY(int key);  // up to 16
  void CLEAR_TRAPS();
  void GOTO_FIELD(int field);          // absolute
  void GOTO_FIELD_RELATIVE(int delta); // relative to the last field
  void COMPLETE_REST();
  void SHOW_FIELDS();
  void TAKE_FIELDS();
  void CLEAR_FIELDS();
  int MENU_CHOICE() const;

  // ---- Keyboard ----
  // KEY_WAITING(): is a key waiting (it stays waiting); *key receives it when not null.
  bool KEY_WAITING(int* key = nullptr);
  // ASK: waits for one key and makes it LAST_KEY().
  int ASK();
  // Reads a key for a field or a procedure: presents the frame, waits, sets LAST_KEY(). A
  // Ctrl-Break is handed to the break handler (the stop screen) and the wait goes on.
  int ReadKey();
  void set_break_handler(std::function<void()> handler);

  // ---- Frame access, for the stop screen, the fatal report and tests ----
  platform::Frame& frame();
  // Shows the frame on the console now.
  void Present();
  platform::Console& console();
};

// CENTRE_TEXT(text, w): trimmed text with (w - length + 1) / 2 spaces in front, padded to w.
std::string CENTRE_TEXT(std::string_view text, int width);

}  // namespace rollbook::screen

#endif  // ROLLBOOK_SCREEN_SCREEN_H_
