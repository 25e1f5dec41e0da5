#include "platform/terminal_renderer.h"

#include <algorithm>

#include "platform/cp437.h"

namespace rollbook::platform {
namespace {

// The PC's colour order is blue-green-red, the terminal's red-green-blue.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::string SgrForAttribute(uint8_t attr) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  std::string out = "\x1b[0;";
  out += std::to_string(fg < 8 ? 30 + kAnsiColour[fg] : 90 + kAnsiColour[fg - 8]);
  out += ';';
  out += std::to_string(40 + kAnsiColour[bg]);
  if (attr & 0x80) out += ";5";
  out += 'm';
  return out;
}

void TerminalRenderer::MoveTo(int row, int col, std::string* out) {
  if (row == row_ && col == col_) return;
  *out += "\x1b[" + std::to_string(row) + ';' + std::to_string(col) + 'H';
  row_ = row;
  col_ = col;
}

void TerminalRenderer::SetPen(uint8_t attr, std::string* out) {
  if (attr == pen_) return;
  *out += SgrForAttribute(attr);
  pen_ = attr;
}

std::string TerminalRenderer::Render(const Frame& frame) {
  std::string out;
  bool repaint = !valid_;
  if (repaint) {
    out += "\x1b[0m\x1b[2J";
    pen_ = -1;
    row_ = col_ = 0;
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      const Cell& cell = frame.at(row, col);
      if (!repaint && cell == shown_.at(row, col)) continue;
      MoveTo(row, col, &out);
      SetPen(cell.attr, &out);
      out += Cp437ToUtf8(cell.ch);
      // Without autowrap the cursor stays in the last column; terminals differ in what they
      // remember there, so the next move is always explicit.
      col_ = col < kScreenCols ? col + 1 : 0;
    }
  }

  int cursor_row = std::clamp(frame.cursor_row, 1, kScreenRows);
  int cursor_col = std::clamp(frame.cursor_col, 1, kScreenCols);
  if (frame.cursor_visible) {
    MoveTo(cursor_row, cursor_col, &out);
    if (repaint || !shown_.cursor_visible || shown_.cursor_insert != frame.cursor_insert) {
      out += frame.cursor_insert ? "\x1b[5 q" : "\x1b[1 q";
    }
    if (repaint || !shown_.cursor_visible) out += "\x1b[?25h";
  } else if (repaint || shown_.cursor_visible) {
    out += "\x1b[?25l";
  }

  shown_ = frame;
  shown_.cursor_row = cursor_row;
  shown_.cursor_col = cursor_col;
  valid_ = true;
  return out;
}

std::string TerminalRenderer::Notice(std::string_view text, int cols) {
  std::string out = "\x1b[0m\x1b[2J\x1b[?25l\x1b[1;1H";
  out += text.substr(0, static_cast<size_t>(std::max(cols, 0)));
  valid_ = false;
  return out;
}

}  // namespace rollbook::platform
