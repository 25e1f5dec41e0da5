/*
 * Keeps a stack of windows over one in-memory frame and turns window-relative drawing into cell
 * changes, which reach the console when the frame is presented. Opening a window saves the cells
 * under it and pushes a layer; closing pops layers from the top and puts each saved area back.
 * Drawing is clipped to the top layer and clears shown_, from which KEY_WAITING tells whether the
 * frame must be presented again. Reading a key presents it first in any case. Colours pass through
 * Out on the way to the frame, except for cells that are only moved or restored.
 */
#include "screen/screen.h"

#include <algorithm>
#include <utility>

#include "platform/day_number.h"
#include "platform/keys.h"
#include "screen/layer.h"

namespace rollbook::screen {

using platform::Cell;
using platform::kScreenCols;
using platform::kScreenRows;

// ---- Window handle ----

Window::Window(Window&& other) noexcept
    : screen_(std::exchange(other.screen_, nullptr)), id_(std::exchange(other.id_, 0)) {}

// This handle's own window closes before the other is taken over, and with it the windows opened
// above it, so do not assign a window that was opened over this handle's own. The self-check keeps
// a self-assignment from closing the window.
Window& Window::operator=(Window&& other) noexcept {
  if (this != &other) {
    Close();
    screen_ = std::exchange(other.screen_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Window::~Window() { Close(); }

// CloseWindow ignores an id it does not find, so a handle whose window went together with a lower
// one can still be closed.
void Window::Close() {
  if (screen_ != nullptr) screen_->CloseWindow(id_);
  screen_ = nullptr;
  id_ = 0;
}

bool Window::is_open() const { return screen_ != nullptr && screen_->WindowOpen(id_); }

// ---- Screen ----

Screen::Screen(platform::Console& console, platform::Clock& clock)
    : console_(console), clock_(clock) {
  layers_.push_back(std::make_unique<Layer>());
}

// Defined here, where Layer is a complete type, because destroying the unique_ptrs in layers_
// needs one.
Screen::~Screen() = default;

Screen::Layer& Screen::top() { return *layers_.back(); }
const Screen::Layer& Screen::top() const { return *layers_.back(); }
Screen::Form& Screen::form() { return top().form; }
const Screen::Form& Screen::form() const { return top().form; }

Window Screen::OPEN_SCREEN(int row, int col, int rows, int cols, uint8_t attr) {
  int top_row = std::clamp(row, 1, kScreenRows);
  int left = std::clamp(col, 1, kScreenCols);
  // The far edges come from the uncut position: row 20 with 10 rows would end at 29, is cut to 25
  // and leaves 6 rows. The lower limit of top_row - 1 keeps the row count from going negative.
  int bottom = std::clamp(row + rows - 1, top_row - 1, kScreenRows);
  int right = std::clamp(col + cols - 1, left - 1, kScreenCols);
  auto layer = std::make_unique<Layer>();
  layer->id = next_window_id_++;
  layer->row = top_row;
  layer->col = left;
  layer->rows = bottom - top_row + 1;
  layer->cols = right - left + 1;
  layer->colour = attr;
  // Must come before the new layer is cleared, or the cells saved would already be blank.
  layer->beneath = SaveArea(layer->row, layer->col, layer->rows, layer->cols);
  uint64_t id = layer->id;
  layers_.push_back(std::move(layer));
  CLEAR_AREA();
  last_key_ = 0;
  return Window(this, id);
}

// Pops layers from the top down to and including this window. Each saved area shows the frame as
// it was when that window opened, lower windows included, so only the reverse order brings the
// frame back. The search skips layers_[0]: the bare screen stays, and top() has a layer to return.
void Screen::CloseWindow(uint64_t id) {
  auto it = std::find_if(layers_.begin() + 1, layers_.end(),
                         [id](const std::unique_ptr<Layer>& l) { return l->id == id; });
  if (it == layers_.end()) return;
  while (layers_.end() != it) {
    RestoreArea(layers_.back()->beneath);
    layers_.pop_back();
  }
}

bool Screen::WindowOpen(uint64_t id) const {
  return std::any_of(layers_.begin() + 1, layers_.end(),
                     [id](const std::unique_ptr<Layer>& l) { return l->id == id; });
}

int Screen::window_count() const { return static_cast<int>(layers_.size()) - 1; }
int Screen::rows() const { return top().rows; }
int Screen::cols() const { return top().cols; }

// Position 1 is the layer's own first cell, so in a window opened at row 5, row 3 maps to 5 + 3 -
// 1 = 7. The outputs are not written when the result is false.
bool Screen::ToScreen(int row, int col, int* abs_row, int* abs_col) const {
  const Layer& l = top();
  if (row < 1 || col < 1 || row > l.rows || col > l.cols) return false;
  *abs_row = l.row + row - 1;
  *abs_col = l.col + col - 1;
  return true;
}

// ---- Colours and drawing ----

void Screen::FORCE_COLOURS(int fg, int bg) {
  // For example, fg 14 on bg 1 gives 30 (0x1E), and fg 30 on bg 1 gives 16 + 14 + 128 = 158
  // (0x9E).
  int attr = 16 * bg + fg % 16 + (fg >= 16 ? 128 : 0);
  forced_ = static_cast<uint8_t>(attr & 0xFF);
}

void Screen::FORCE_COLOURS() { forced_.reset(); }

void Screen::SetColour(uint8_t attr) { top().colour = attr; }
uint8_t Screen::colour() const { return top().colour; }

void Screen::CLEAR_AREA() { CLEAR_AREA(1, 1, top().rows, top().cols); }

template <typename Each>
void Screen::ForEachCell(int row, int col, int rows, int cols, Each each) {
  Changed();
  const Layer& l = top();
  // In 64 bits: a caller's area may reach past the int range.
  int64_t r0 = std::max<int64_t>(row, 1), r1 = std::min<int64_t>(int64_t{row} + rows - 1, l.rows);
  int64_t c0 = std::max<int64_t>(col, 1), c1 = std::min<int64_t>(int64_t{col} + cols - 1, l.cols);
  // For an area wholly outside the window the upper limit falls below the lower one and no cell is
  // visited.
  for (int64_t r = r0; r <= r1; ++r) {
    for (int64_t c = c0; c <= c1; ++c) {
      each(frame_.at(l.row + static_cast<int>(r) - 1, l.col + static_cast<int>(c) - 1));
    }
  }
}

void Screen::CLEAR_AREA(int row, int col, int rows, int cols) {
  uint8_t attr = Out(top().colour);
  ForEachCell(row, col, rows, cols, [attr](Cell& cell) { cell = Cell{' ', attr}; });
}

void Screen::SCROLL_AREA(int row, int col, int rows, int cols, int n) {
  if (n == 0 || rows <= 0 || cols <= 0) return;
  if (n >= rows || -n >= rows) {
    CLEAR_AREA(row, col, rows, cols);
    return;
  }
  auto copy_row = [&](int from, int to) {
    for (int c = col; c < col + cols; ++c) {
      Cell cell = CellAt(from, c);
      PutCell(to, c, cell.ch, cell.attr);
    }
  };
  // Rows are copied so that each is read before it is overwritten. With 5 rows and n = 2, rows 3,
  // 4 and 5 go to 1, 2 and 3, then 4 and 5 are blanked. Moving down starts from the bottom for the
  // same reason.
  if (n > 0) {
    for (int r = row; r < row + rows - n; ++r) copy_row(r + n, r);
    CLEAR_AREA(row + rows - n, col, n, cols);
  } else {
    int down = -n;
    for (int r = row + rows - 1; r >= row + down; --r) copy_row(r - down, r);
    CLEAR_AREA(row, col, down, cols);
  }
}

void Screen::WRITE_TEXT(int row, int col, std::string_view text) {
  WriteAt(row, col, text, top().colour);
}

void Screen::WriteAt(int row, int col, std::string_view text, std::optional<uint8_t> attr) {
  uint8_t a = Out(attr.value_or(CellAt(row, col).attr));
  for (size_t i = 0; i < text.size(); ++i)
    PutCell(row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]), a);
}

void Screen::Paint(int row, int col, int rows, int cols, uint8_t attr) {
  uint8_t a = Out(attr);
  ForEachCell(row, col, rows, cols, [a](Cell& cell) { cell.attr = a; });
}

void Screen::Box(int row, int col, int rows, int cols, std::optional<uint8_t> attr) {
  if (rows < 2 || cols < 2) return;
  int bottom = row + rows - 1, right = col + cols - 1;
  auto put = [&](int r, int c, uint8_t ch) {
    PutCell(r, c, ch, Out(attr.value_or(CellAt(r, c).attr)));
  };
  put(row, col, 0xC9);
  put(row, right, 0xBB);
  put(bottom, col, 0xC8);
  put(bottom, right, 0xBC);
  for (int c = col + 1; c < right; ++c) {
    put(row, c, 0xCD);
    put(bottom, c, 0xCD);
  }
  for (int r = row + 1; r < bottom; ++r) {
    put(r, col, 0xBA);
    put(r, right, 0xBA);
  }
}

// Stores attr as given. WriteAt and Box apply Out before calling, while SCROLL_AREA passes the
// moved cell's own attribute, so a colour override does not recolour scrolled lines.
void Screen::PutCell(int row, int col, uint8_t ch, uint8_t attr) {
  int r, c;
  if (!ToScreen(row, col, &r, &c)) return;
  Changed();
  frame_.at(r, c) = Cell{ch, attr};
}

Cell Screen::CellAt(int row, int col) const {
  int r, c;
  if (!ToScreen(row, col, &r, &c)) return Cell{};
  return frame_.at(r, c);
}

// ---- Cursor, speaker, clock ----

void Screen::PLACE_CURSOR(int row, int col) {
  int r, c;
  if (!ToScreen(row, col, &r, &c)) {
    // Kept on the screen even when asked for a cell past the window's edge.
    r = std::clamp(top().row + row - 1, 1, kScreenRows);
    c = std::clamp(top().col + col - 1, 1, kScreenCols);
  }
  Changed();
  frame_.cursor_row = r;
  frame_.cursor_col = c;
  frame_.cursor_visible = true;
}

void Screen::PLACE_CURSOR() {
  Changed();
  frame_.cursor_visible = false;
}

// The mode is held both here and in the frame, where it shapes the cursor. RestoreArea puts back
// only the frame's copy, so the two can differ after a restore until one of them is set again.
void Screen::set_insert_mode(bool insert) {
  Changed();
  insert_mode_ = insert;
  frame_.cursor_insert = insert;
}

void Screen::SOUND_BEEP(int hz, int hundredths) { console_.Beep(hz, hundredths); }

int32_t Screen::CURRENT_DATE() { return platform::DayNumberOf(clock_.Now()); }
int32_t Screen::CURRENT_TIME() { return platform::TimeValueOf(clock_.Now()); }

// ---- Keyboard ----

bool Screen::KEY_WAITING(int* key) {
  if (!shown_) Present();
  return console_.KeyWaiting(key);
}

int Screen::ASK() { return ReadKey(); }

int Screen::ReadKey() {
  for (;;) {
    int key = ReadRawKey();
    // Callers do not see this key and last_key_ keeps its value. The next turn presents the frame
    // again, with whatever the handler did to it.
    if (key == platform::kCtrlBreak) {
      if (break_handler_) break_handler_();
      continue;
    }
    last_key_ = key;
    return key;
  }
}

void Screen::set_break_handler(std::function<void()> handler) {
  break_handler_ = std::move(handler);
}

// ---- Frame access ----

SavedArea Screen::SaveArea(int row, int col, int rows, int cols) const {
  SavedArea area;
  area.row = std::clamp(row, 1, kScreenRows);
  area.col = std::clamp(col, 1, kScreenCols);
  // A size of 0 x 0 at (1, 1) gives no cells and saves just the cursor, which is how
  // TextBoxField::Edit uses it.
  area.rows = std::clamp(row + rows - 1, area.row - 1, kScreenRows) - area.row + 1;
  area.cols = std::clamp(col + cols - 1, area.col - 1, kScreenCols) - area.col + 1;
  area.cells.reserve(static_cast<size_t>(area.rows * area.cols));
  for (int r = area.row; r < area.row + area.rows; ++r)
    for (int c = area.col; c < area.col + area.cols; ++c) area.cells.push_back(frame_.at(r, c));
  area.cursor_row = frame_.cursor_row;
  area.cursor_col = frame_.cursor_col;
  area.cursor_visible = frame_.cursor_visible;
  area.cursor_insert = frame_.cursor_insert;
  return area;
}

void Screen::RestoreArea(const SavedArea& area) {
  Changed();
  size_t i = 0;
  // Must walk row by row as SaveArea does, because the cells carry no positions of their own.
  for (int r = area.row; r < area.row + area.rows; ++r)
    for (int c = area.col; c < area.col + area.cols; ++c) frame_.at(r, c) = area.cells[i++];
  frame_.cursor_row = area.cursor_row;
  frame_.cursor_col = area.cursor_col;
  frame_.cursor_visible = area.cursor_visible;
  frame_.cursor_insert = area.cursor_insert;
}

void Screen::Present() {
  console_.Present(frame_);
  shown_ = true;
}

int Screen::ReadRawKey() {
  // Does not look at shown_, since a reference kept from frame() can change cells without clearing
  // it.
  Present();
  return console_.ReadKey();
}

// ---- CENTRE_TEXT ----

std::string CENTRE_TEXT(std::string_view text, int width) {
  if (width <= 0) return {};
  size_t first = text.find_first_not_of(' ');
  std::string_view trimmed;
  if (first != std::string_view::npos) {
    size_t last = text.find_last_not_of(' ');
    trimmed = text.substr(first, last - first + 1);
  }
  size_t w = static_cast<size_t>(width);
  // Returning here also keeps the unsigned subtraction below from wrapping around.
  if (trimmed.size() >= w) return std::string(trimmed.substr(0, w));
  // An odd space goes in front: "abc" in width 8 gets (8 - 3 + 1) / 2 = 3 spaces before it and 2
  // after. Blank text comes out as w spaces.
  size_t front = (w - trimmed.size() + 1) / 2;
  std::string out(front, ' ');
  out += trimmed;
  out.resize(w, ' ');
  return out;
}

}  // namespace rollbook::screen
