#include "platform/terminal_renderer.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"

namespace rollbook::platform {
namespace {

// The PC's colour order is blue-green-red, the terminal's red-green-blue.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The sixteen PC colours as the VGA text mode shows them, 0xRRGGBB.
constexpr uint32_t kVgaColour[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The red part is not masked, so the top byte of `rgb` must be zero. 0xAA5500 gives 170;85;0.
void AppendRgb(uint32_t rgb, std::string* out) {
  *out += std::to_string(rgb >> 16) + ';' + std::to_string((rgb >> 8) & 0xFF) + ';' +
          std::to_string(rgb & 0xFF);
}

// How light a colour looks (ITU-R BT.601 weights), for the reverse of ColourMode::kNone: the
// screens stand on black and blue, and what stands out of them (the bar, the fields, a lit menu
// item, a message box) has a lighter background.
constexpr int kBlue = 1;
int Lightness(uint32_t rgb) {
  return 299 * static_cast<int>(rgb >> 16) + 587 * static_cast<int>((rgb >> 8) & 0xFF) +
         114 * static_cast<int>(rgb & 0xFF);
}

constexpr std::string_view kLeaveBeforeShape = "\x1b[<u\x1b[>4m\x1b[0m\x1b[2J\x1b[H\x1b[";
constexpr std::string_view kLeaveAfterShape = " q\x1b[?25h\x1b[?7h\x1b[?1049l";
// The 1 is the single shape digit written between the two parts. LeaveTerminal has no bounds check
// of its own and relies on this one.
static_assert(kLeaveBeforeShape.size() + 1 + kLeaveAfterShape.size() <= kLeaveTerminalMax);

}  // namespace

size_t LeaveTerminal(int cursor_style, char* out) {
  size_t n = 0;
  std::memcpy(out + n, kLeaveBeforeShape.data(), kLeaveBeforeShape.size());
  n += kLeaveBeforeShape.size();
  // Exactly one digit is written whatever the argument, -1 included, which keeps the length
  // constant.
  out[n++] = static_cast<char>('0' + (cursor_style >= 0 && cursor_style <= 9 ? cursor_style : 0));
  std::memcpy(out + n, kLeaveAfterShape.data(), kLeaveAfterShape.size());
  n += kLeaveAfterShape.size();
  return n;
}

std::string LeaveTerminal(int cursor_style) {
  char bytes[kLeaveTerminalMax];
  return std::string(bytes, LeaveTerminal(cursor_style, bytes));
}

std::string SgrForAttribute(uint8_t attr, ColourMode mode) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  std::string out = "\x1b[0;";
  if (mode == ColourMode::kNone) {
    out.pop_back();
    if (Lightness(kVgaColour[bg]) > Lightness(kVgaColour[kBlue])) out += ";7";
    if (fg & 0x08) out += ";1";
  } else if (mode == ColourMode::kPc) {
    out += "38;2;";
    AppendRgb(kVgaColour[fg], &out);
    out += ";48;2;";
    AppendRgb(kVgaColour[bg], &out);
  } else {
    out += std::to_string(fg < 8 ? 30 + kAnsiColour[fg] : 90 + kAnsiColour[fg - 8]);
    out += ';';
    out += std::to_string(40 + kAnsiColour[bg]);
  }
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
  *out += SgrForAttribute(attr, mode_);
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
      if (glyphs_ == Glyphs::kAscii) {
        out += Cp437ToAscii(cell.ch);
      } else {
        out += Cp437ToUtf8(cell.ch);
      }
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
  // A negative `cols` would become a huge size_t and let the whole text through; it counts as 0
  // instead.
  out += text.substr(0, static_cast<size_t>(std::max(cols, 0)));
  valid_ = false;
  return out;
}

}  // namespace rollbook::platform
