/*
 * Draws boxes and text cell by cell straight into a frame, with rows and columns counted from 1,
 * and holds the shared way out of the program. The drawing goes through two helpers that drop
 * cells off the screen, so callers need not clip. Nothing here presents the frame; that is left to
 * the caller.
 */
#include "shell/error_box.h"

#include <cstdlib>

namespace rollbook {
namespace {

// Code page 437 double-line box characters.
constexpr uint8_t kTopLeft = 0xC9;
constexpr uint8_t kTopRight = 0xBB;
constexpr uint8_t kBottomLeft = 0xC8;
constexpr uint8_t kBottomRight = 0xBC;
constexpr uint8_t kHorizontal = 0xCD;
constexpr uint8_t kVertical = 0xBA;

void Put(platform::Frame& frame, int row, int col, uint8_t ch, uint8_t attr) {
  if (row < 1 || row > platform::kScreenRows || col < 1 || col > platform::kScreenCols) return;
  frame.at(row, col) = platform::Cell{ch, attr};
}

void Darken(platform::Frame& frame, int row, int col) {
  if (row < 1 || row > platform::kScreenRows || col < 1 || col > platform::kScreenCols) return;
  frame.at(row, col).attr = kShadowColour;
}

}  // namespace

void DrawErrorBox(platform::Frame& frame, int top, int left, int bottom, int right) {
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) {
      uint8_t ch = ' ';
      bool edge_row = row == top || row == bottom;
      bool edge_col = col == left || col == right;
      if (edge_row && edge_col) {
        ch = row == top ? (col == left ? kTopLeft : kTopRight)
                        : (col == left ? kBottomLeft : kBottomRight);
      } else if (edge_row) {
        ch = kHorizontal;
      } else if (edge_col) {
        ch = kVertical;
      }
      Put(frame, row, col, ch, kErrorBoxColour);
    }
  }
  // The column loop also darkens the corner at (bottom + 1, right + 1), so the row loop stops at
  // right.
  for (int row = top + 1; row <= bottom + 1; ++row) Darken(frame, row, right + 1);
  for (int col = left + 1; col <= right; ++col) Darken(frame, bottom + 1, col);
}

void PutText(platform::Frame& frame, int row, int col, std::string_view text, uint8_t attr) {
  for (char c : text) Put(frame, row, col++, static_cast<uint8_t>(c), attr);
}

void EndProgram(platform::Process& process, int code) {
  process.Exit(code);
  std::abort();  // Exit does not come back
}

int CentredColumn(std::string_view text, int left, int right) {
  int width = right - left + 1;
  // An odd spare column goes to the left: "Program Halt" over columns 10-72 has 63 - 12 = 51 to
  // share, giving (51 + 1) / 2 = 26 and column 36.
  return left + (width - static_cast<int>(text.size()) + 1) / 2;
}

}  // namespace rollbook
