// The text screen of every procedure: windows that save the cells beneath them, the colour
// override, drawing, the keyboard, and field input (ACCEPT) with trap keys.
//
// Positions are rows and columns from 1, relative to the top window (the whole 80 x 25 screen when
// no window is open); output is clipped to the top window. Colours are PC attribute bytes. Only the
// frame access at the end of Screen works in absolute screen positions.
//
// A procedure's screen:
//
//   screen::Window win = scr.OPEN_SCREEN(2, 14, 23, 55, 0x07);   // closed when `win` goes
//   scr.Paint(5, 21, 11, 1, 0x0B);                              // colour areas first
//   scr.WriteAt(5, 6, "Last Name     :", std::nullopt);         // texts take the painted colour
//   scr.AddField(std::make_unique<StopField>(3, 44));           // then the fields, numbered from 1
//   for (;;) { scr.CLEAR_TRAPS(); scr.TRAP_KEY(kCtrlEsc); scr.ACCEPT(); ... LAST_FIELD() ... }
//
// Field input. Each window has its own form: its fields, the field ACCEPT visits next, the last
// field left, the history of the fields visited and the auto-complete state. LAST_KEY(), the trap
// keys, MENU_CHOICE() and the insert/overwrite mode belong to the whole screen.
//
//   ACCEPT edits the fields in order from the selected one (NEXT_FIELD()). It returns when a field
//   is completed forward (Enter, Tab, Down and the like; a field without picture completes at once
//   without reading a key and leaves LAST_KEY() as it was), or at once when a trap key is pressed
//   (the field's value is taken as on completion, the key is LAST_KEY()). Either way LAST_FIELD()
//   is that field and the next one follows it; past the last field ACCEPT resumes at the last.
//   Esc or Up in a field goes back, without returning, to the field visited before it (a visit
//   history, not number - 1); a field without picture reached that way completes at once and
//   ACCEPT returns with the key still Esc (or Up). Leaving backward from the first field visited,
//   with none before it, returns from ACCEPT with that field as LAST_FIELD().
//   COMPLETE_REST() sets LAST_KEY() to 0 and starts the auto-complete pass: every ACCEPT from then
//   on completes its field as Enter would, without waiting, until the last field has completed or
//   a field cannot complete (a blank required field: beep, the pass ends and the field is edited).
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

inline constexpr int kMaxTrapKeys = 16;

// An open window. Closing it (Close(), or destroying the handle: a procedure's RETURN) puts back
// exactly the cells, cursor and current colour that were there when it opened. Windows close most
// recent first: closing one closes every window opened after it. A handle whose window was closed
// that way is closed too; closing it again does nothing.
// REQUIRES: the Screen outlives its Window handles.
class Window {
 public:
  Window() = default;
  Window(Window&& other) noexcept;
  Window& operator=(Window&& other) noexcept;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();
  void Close();
  bool is_open() const;

 private:
  friend class Screen;
  Window(Screen* screen, uint64_t id) : screen_(screen), id_(id) {}
  Screen* screen_ = nullptr;
  uint64_t id_ = 0;
};

// A rectangle of the frame as it was, for putting back (absolute positions).
struct SavedArea {
  int row = 1, col = 1, rows = 0, cols = 0;
  std::vector<platform::Cell> cells;
  int cursor_row = 1, cursor_col = 1;
  bool cursor_visible = false, cursor_insert = false;
};

class Screen {
 public:
  Screen(platform::Console& console, platform::Clock& clock);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // ---- Windows ----
  // OPEN_SCREEN: saves the cells beneath rows x cols at (row, col) (absolute; the area is cut to
  // the screen), fills it with spaces in `attr` (the colour override when one is in force), makes
  // it the top window with `attr` as its current colour and an empty form, and sets LAST_KEY() to
  // 0. Its first field (once added) is the one ACCEPT visits first.
  Window OPEN_SCREEN(int row, int col, int rows, int cols, uint8_t attr);
  // Number of open windows (0: only the bare screen).
  int window_count() const;
  // Size of the top window (25 x 80 without one).
  int rows() const;
  int cols() const;

  // Adds a field to the top window's form (without a window: to the bare screen's form); fields
  // are numbered from 1 in the order added, and the form keeps them until the window closes. A
  // field whose normal colour is 0 takes the colour of the cell at its first position now, so
  // paint the form's colour areas before adding its fields. The field is shown at once.
  // Returns its number.
  int AddField(std::unique_ptr<Field> field);
  // REQUIRES: 1 <= number <= field_count().
  Field& field(int number);
  int field_count() const;

  // ---- Colours and drawing (top-window relative, clipped to it) ----
  // FORCE_COLOURS(fg, bg): attribute 16 * bg + fg % 16 (+ 128 when fg >= 16) replaces the colour
  // of all later output, opening windows, painting and fields included. FORCE_COLOURS(): clears
  // it. Frame access below is not affected.
  void FORCE_COLOURS(int fg, int bg);
  void FORCE_COLOURS();
  std::optional<uint8_t> forced_colour() const { return forced_; }
  // The attribute output really gets: the override when one is in force, else `attr`.
  uint8_t Out(uint8_t attr) const { return forced_.value_or(attr); }
  // The current colour of the top window: the colour of CLEAR_AREA, WRITE_TEXT and SCROLL_AREA's
  // vacated lines (the override still wins). Opening a window sets it to the window's colour.
  void SetColour(uint8_t attr);
  uint8_t colour() const;
  void CLEAR_AREA();  // the whole top window
  void CLEAR_AREA(int row, int col, int rows, int cols);
  // n > 0 moves the lines of the area up n, n < 0 down -n; vacated lines are blank.
  void SCROLL_AREA(int row, int col, int rows, int cols, int n);
  // Text in the current colour.
  void WRITE_TEXT(int row, int col, std::string_view text);
  // Text in `attr`; with nullopt the whole text takes the colour of the cell under its first
  // character (a form's static texts over its painted areas).
  void WriteAt(int row, int col, std::string_view text, std::optional<uint8_t> attr);
  // Sets the attribute of a rectangle, leaving its characters.
  void Paint(int row, int col, int rows, int cols, uint8_t attr);
  // A double-line frame (code page 437: corners C9 BB C8 BC, lines CD and BA) on the border of the
  // rectangle, inside left as it is. With nullopt each line cell keeps the colour under it.
  void Box(int row, int col, int rows, int cols, std::optional<uint8_t> attr);
  // One cell; positions outside the top window are ignored (CellAt gives a blank cell).
  void PutCell(int row, int col, uint8_t ch, uint8_t attr);
  platform::Cell CellAt(int row, int col) const;

  // ---- Cursor, speaker, clock ----
  void PLACE_CURSOR(int row, int col);  // place and show
  void PLACE_CURSOR();                  // hide
  // The insert/overwrite mode of text entry, which Ins toggles; the cursor shape follows it
  // (a bar in insert mode, a block in overwrite). The program starts in overwrite mode.
  bool insert_mode() const { return insert_mode_; }
  void set_insert_mode(bool insert);
  void SOUND_BEEP(int hz = 150, int hundredths = 16);
  int32_t CURRENT_DATE();  // day number of today
  int32_t CURRENT_TIME();  // time value now

  // ---- Field input ----
  void ACCEPT();
  int LAST_FIELD() const;  // 0 before the first ACCEPT of the window
  // The field ACCEPT visits next (already brought within 1 .. field_count()).
  int NEXT_FIELD() const;
  int LAST_KEY() const { return last_key_; }
  // Up to 16 keys that end ACCEPT at once; a 17th and repeats are ignored.
  void TRAP_KEY(int key);
  void CLEAR_TRAPS();
  bool IsTrapKey(int key) const;
  const std::vector<int>& trap_keys() const { return traps_; }
  void GOTO_FIELD(int field);           // absolute
  void GOTO_FIELD_RELATIVE(int delta);  // LAST_FIELD() + delta
  void COMPLETE_REST();
  bool completing_rest() const;  // the auto-complete pass is running on the top form
  void SHOW_FIELDS();            // every field: variable to screen
  void TAKE_FIELDS();            // every field: screen to variable
  void CLEAR_FIELDS();           // every field: variable and screen blank
  // The item chosen in the last menu field edit (from 1); 0 when it was left otherwise, and
  // after an ACCEPT that edited no menu.
  int MENU_CHOICE() const { return menu_choice_; }
  void set_menu_choice(int item) { menu_choice_ = item; }

  // ---- Keyboard ----
  // KEY_WAITING(): is a key waiting (it stays waiting); *key receives it when not null. Shows the
  // frame first when it changed since it was last shown, so that a running listing keeps the
  // display up to date without handing the console the same frame before every line.
  bool KEY_WAITING(int* key = nullptr);
  // ASK: waits for one key and makes it LAST_KEY().
  int ASK();
  // Reads a key for a field or a procedure: shows the frame, waits, sets LAST_KEY(). A Ctrl-Break
  // is handed to the break handler (the stop screen) and the wait goes on.
  int ReadKey();
  // The stop screen; without one Ctrl-Break is ignored.
  void set_break_handler(std::function<void()> handler);

  // ---- Frame access, for the stop screen, the fatal report and tests (absolute positions) ----
  // The frame counts as changed from here on until the next Present() (or key read): changes made
  // later through a reference kept are shown by Present(), not by KEY_WAITING.
  platform::Frame& frame() {
    Changed();
    return frame_;
  }
  const platform::Frame& frame() const { return frame_; }
  // The area (cut to the screen) and the cursor as they are now; Restore puts both back.
  SavedArea SaveArea(int row, int col, int rows, int cols) const;
  void RestoreArea(const SavedArea& area);
  // Shows the frame on the console now.
  void Present();
  // A key straight from the console: no break handling, LAST_KEY() untouched.
  int ReadRawKey();
  platform::Console& console() { return console_; }

 private:
  friend class Window;
  struct Form;
  struct Layer;

  Layer& top();
  const Layer& top() const;
  Form& form();
  const Form& form() const;
  void CloseWindow(uint64_t id);
  bool WindowOpen(uint64_t id) const;
  // Top-window relative to absolute; false outside the top window.
  bool ToScreen(int row, int col, int* abs_row, int* abs_col) const;
  // Calls `each` with every cell of the area (top-window relative) inside the top window: the
  // area clipped once, not cell by cell.
  template <typename Each>
  void ForEachCell(int row, int col, int rows, int cols, Each each);
  // The frame is no longer the one the console was given last.
  void Changed() { shown_ = false; }

  platform::Console& console_;
  platform::Clock& clock_;
  platform::Frame frame_;
  bool shown_ = false;                          // the console was given frame_ as it is now
  std::vector<std::unique_ptr<Layer>> layers_;  // [0] the bare screen, then the open windows
  uint64_t next_window_id_ = 1;
  std::optional<uint8_t> forced_;
  std::vector<int> traps_;
  int last_key_ = 0;
  int menu_choice_ = 0;
  bool insert_mode_ = false;
  std::function<void()> break_handler_;
};

// CENTRE_TEXT(text, w): trimmed text with (w - length + 1) / 2 spaces in front, padded to w (a
// text longer than w is cut to w).
std::string CENTRE_TEXT(std::string_view text, int width);

// The attribute with foreground and background swapped (0x0B gives 0xB0).
constexpr uint8_t ReverseOf(uint8_t attr) {
  return static_cast<uint8_t>(((attr & 0x0F) << 4) | ((attr >> 4) & 0x0F));
}

}  // namespace rollbook::screen

#endif  // ROLLBOOK_SCREEN_SCREEN_H_
