// A screen over a headless console and a fixed clock, for the screen layer's tests.
#ifndef ROLLBOOK_TESTS_SCREEN_SCREEN_FIXTURE_H_
#define ROLLBOOK_TESTS_SCREEN_SCREEN_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/headless_console.h"
#include "screen/fields.h"
#include "screen/screen.h"

namespace rollbook::screen {

class ScreenTest : public ::testing::Test {
 protected:
  // The characters of the frame (not the presented one) at a row, from a column.
  std::string Text(int row, int col, int width) const {
    std::string s;
    for (int c = col; c < col + width; ++c)
      s.push_back(static_cast<char>(scr.frame().at(row, c).ch));
    return s;
  }
  uint8_t AttrAt(int row, int col) const { return scr.frame().at(row, col).attr; }

  platform::HeadlessConsole term;
  platform::FixedClock clock{platform::DateTime{1995, 10, 31, 15, 5, 0, 0}};
  Screen scr{term, clock};
};

template <size_t N>
std::string Str(const std::array<char, N>& a) {
  return std::string(a.data(), N);
}

}  // namespace rollbook::screen

#endif  // ROLLBOOK_TESTS_SCREEN_SCREEN_FIXTURE_H_
