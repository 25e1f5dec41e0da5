#include "platform/terminal_renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"
#include "platform/testing/terminal_model.h"

namespace rollbook::platform {
namespace {

// Reads the escape sequence at `out[i]` (an ESC); returns its length, or 0 when malformed.
size_t SequenceLength(std::string_view out, size_t i) {
  if (i + 1 >= out.size()) return 0;
  uint8_t second = static_cast<uint8_t>(out[i + 1]);
  if (second != '[') return second >= 0x30 && second <= 0x7E ? 2 : 0;  // ESC = and ESC >
  size_t j = i + 2;
  while (j < out.size() && out[j] >= 0x30 && out[j] <= 0x3F) ++j;  // parameters
  while (j < out.size() && out[j] >= 0x20 && out[j] <= 0x2F) ++j;  // intermediates
  if (j >= out.size() || out[j] < 0x40 || out[j] > 0x7E) return 0;
  return j + 1 - i;
}

// Checks that `out` is valid UTF-8 in which every C0, DEL and C1 character is an ESC that starts a
// well-formed sequence. Returns "" or what is wrong; `text` receives `out` without the sequences.
std::string ControlFault(std::string_view out, std::string* text = nullptr) {
  size_t i = 0;
  while (i < out.size()) {
    uint8_t b = static_cast<uint8_t>(out[i]);
    if (b == 0x1B) {
      size_t length = SequenceLength(out, i);
      if (length == 0) return "malformed sequence at " + std::to_string(i);
      i += length;
      continue;
    }
    if (b < 0x20 || b == 0x7F)
      return "control byte " + std::to_string(b) + " at " + std::to_string(i);
    size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > out.size()) return "bad UTF-8 at " + std::to_string(i);
    char32_t cp = length == 1 ? b : b & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      uint8_t c = static_cast<uint8_t>(out[i + k]);
      if ((c & 0xC0) != 0x80) return "bad UTF-8 at " + std::to_string(i);
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp >= 0x80 && cp <= 0x9F) return "C1 control at " + std::to_string(i);
    if (text != nullptr) text->append(out.substr(i, length));
    i += length;
  }
  return "";
}

Frame Filled(uint8_t ch, uint8_t attr) {
  Frame frame;
  for (Cell& cell : frame.cells) cell = {ch, attr};
  return frame;
}

TEST(TerminalRenderer, ColourMapping) {
  // PC colour i to the terminal's colour number; bright foregrounds use 90-97.
  constexpr int kForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  constexpr int kBackground[8] = {40, 44, 42, 46, 41, 45, 43, 47};
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      std::string expected =
          "\x1b[0;" + std::to_string(kForeground[fg]) + ";" + std::to_string(kBackground[bg]);
      uint8_t attr = static_cast<uint8_t>(bg * 16 + fg);
      EXPECT_EQ(SgrForAttribute(attr), expected + "m") << int{attr};
      EXPECT_EQ(SgrForAttribute(attr | 0x80), expected + ";5m") << int{attr};
    }
  }
}

// The VGA text palette by its rule: each colour bit gives 0xAA of its component, the intensity bit
// 0x55 of all three; brown (6) has half its green.
uint32_t VgaRgb(int colour) {
  if (colour == 6) return 0xAA5500;
  uint32_t extra = colour & 8 ? 0x55 : 0;
  uint32_t r = (colour & 4 ? 0xAA : 0) + extra, g = (colour & 2 ? 0xAA : 0) + extra,
           b = (colour & 1 ? 0xAA : 0) + extra;
  return r << 16 | g << 8 | b;
}

std::string Rgb(uint32_t rgb) {
  return std::to_string(rgb >> 16) + ";" + std::to_string((rgb >> 8) & 0xFF) + ";" +
         std::to_string(rgb & 0xFF);
}

TEST(TerminalRenderer, PcColoursAreTheVgaValues) {
  EXPECT_EQ(SgrForAttribute(0x1B, ColourMode::kPc), "\x1b[0;38;2;85;255;255;48;2;0;0;170m");
  for (int attr = 0; attr < 256; ++attr) {
    std::string expected = "\x1b[0;38;2;" + Rgb(VgaRgb(attr & 0x0F)) + ";48;2;" +
                           Rgb(VgaRgb((attr >> 4) & 0x07)) + (attr & 0x80 ? ";5m" : "m");
    EXPECT_EQ(SgrForAttribute(static_cast<uint8_t>(attr), ColourMode::kPc), expected) << attr;
  }
}

TEST(TerminalRenderer, WithoutColoursTheBarAndTheFieldsStayVisible) {
  struct Case {
    uint8_t attr;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, "\x1b[0m"},      // light grey on black: the terminal's own
      {0x1B, "\x1b[0;1m"},    // the list, light cyan on blue: bright
      {0x31, "\x1b[0;7m"},    // its bar, blue on cyan: reversed
      {0x70, "\x1b[0;7m"},    // black on light grey
      {0x4E, "\x1b[0;7;1m"},  // a lit menu item, yellow on red: reversed and bright
      {0x1F, "\x1b[0;1m"},    // the menu's window, white on blue
      {0x10, "\x1b[0m"},      // black on blue
      {0x7F, "\x1b[0;7;1m"},  // white on light grey
      {0x78, "\x1b[0;7;1m"},  // dark grey on light grey
      {0x97, "\x1b[0;5m"},    // blinking light grey on blue
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SgrForAttribute(c.attr, ColourMode::kNone), c.sgr) << int{c.attr};
  }
  for (int attr = 0; attr < 256; ++attr) {
    std::string sgr = SgrForAttribute(static_cast<uint8_t>(attr), ColourMode::kNone);
    EXPECT_EQ(sgr.find_first_of("34"), std::string::npos) << attr;  // no colour of any kind
  }
}

TEST(TerminalRenderer, AsciiGlyphsSendOnlyPrintableAscii) {
  // Before, the UTF-8 of every glyph was sent whatever the terminal's character set: in an 8-bit
  // terminal its bytes 0x90, 0x9A and 0x9B are controls.
  Frame frame;
  for (int i = 0; i < kScreenRows * kScreenCols; ++i) {
    frame.cells[i] = {static_cast<uint8_t>(i % 256), 0x1B};
  }
  TerminalRenderer renderer(ColourMode::kTerminal, Glyphs::kAscii);
  std::string text;
  ASSERT_EQ(ControlFault(renderer.Render(frame), &text), "");
  ASSERT_EQ(text.size(), frame.cells.size());
  for (size_t i = 0; i < text.size(); ++i) {
    ASSERT_TRUE(text[i] >= 0x20 && text[i] <= 0x7E) << i;
    ASSERT_EQ(text[i], Cp437ToAscii(frame.cells[i].ch)) << i;
  }
}

TEST(Cp437, AsciiSubstitutes) {
  struct Case {
    uint8_t byte;
    char ascii;
  };
  const Case cases[] = {
      {0x00, ' '}, {0x41, 'A'}, {0x7E, '~'}, {0x7F, '^'}, {0x82, 'e'}, {0x9A, 'U'}, {0x9B, 'c'},
      {0xA5, 'N'}, {0xB3, '|'}, {0xBA, '|'}, {0xC4, '-'}, {0xCD, '='}, {0xC9, '+'}, {0xBC, '+'},
      {0xDA, '+'}, {0xDB, '#'}, {0xB0, '#'}, {0x10, '>'}, {0x19, 'v'}, {0xE1, 'B'}, {0xFF, ' '},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToAscii(c.byte), c.ascii) << int{c.byte};
}

TEST(TerminalRenderer, BothColourModesDrawTheSameFrame) {
  Frame frame;
  for (int i = 0; i < kScreenRows * kScreenCols; ++i) {
    frame.cells[i] = {static_cast<uint8_t>('A' + i % 26), static_cast<uint8_t>(i % 256)};
  }
  for (ColourMode mode : {ColourMode::kTerminal, ColourMode::kPc}) {
    TerminalRenderer renderer(mode);
    std::string out = renderer.Render(frame);
    ASSERT_EQ(ControlFault(out), "");
    for (int attr = 0; attr < 256; ++attr) {
      std::string own = SgrForAttribute(static_cast<uint8_t>(attr), mode);
      std::string other =
          SgrForAttribute(static_cast<uint8_t>(attr),
                          mode == ColourMode::kPc ? ColourMode::kTerminal : ColourMode::kPc);
      EXPECT_NE(out.find(own), std::string::npos) << attr;
      EXPECT_EQ(out.find(other), std::string::npos) << attr;
    }
  }
}

TEST(TerminalRenderer, FramesAndChangesReachATerminalIntactInBothColourModes) {
  for (ColourMode mode : {ColourMode::kTerminal, ColourMode::kPc}) {
    TerminalRenderer renderer(mode);
    testing::TerminalModel model;
    Frame frame;
    uint32_t seed = 12345;
    for (int step = 0; step < 64; ++step) {
      for (int k = 0; k < 200; ++k) {
        seed = seed * 1103515245 + 12345;
        Cell& cell = frame.cells[(seed >> 8) % frame.cells.size()];
        cell = {static_cast<uint8_t>(seed >> 16), static_cast<uint8_t>(seed >> 24)};
      }
      if (step % 16 == 0) renderer.Invalidate();
      std::string error;
      ASSERT_TRUE(model.Apply(renderer.Render(frame), &error)) << step << ": " << error;
      ASSERT_TRUE(model.Shows(frame, &error)) << step << ": " << error;
    }
  }
}

TEST(TerminalRenderer, LeavingUndoesEveryModeAndClears) {
  // Each mode set on entering is undone, in the terminal's own way of going back to what it had.
  // The keypad is left in its normal mode (urxvt's and mlterm's keypad Ins and Del).
  EXPECT_EQ(kEnterTerminal, "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[>4;2m\x1b[>1u");
  EXPECT_EQ(LeaveTerminal(2),
            "\x1b[<u"         // the kitty flags popped, not set to 0
            "\x1b[>4m"        // modifyOtherKeys to the configured value, not to 0
            "\x1b[0m\x1b[2J"  // cleared in the default colours ...
            "\x1b[H"          // ... with the cursor at home
            "\x1b[2 q"        // the cursor style the terminal reported
            "\x1b[?25h\x1b[?7h\x1b[?1049l");
  std::string unknown = LeaveTerminal(-1);
  EXPECT_NE(unknown.find("\x1b[0 q"), std::string::npos);  // the terminal's default
  EXPECT_EQ(LeaveTerminal(12), unknown);
  EXPECT_EQ(ControlFault(unknown), "");
  EXPECT_EQ(ControlFault(kQueryTerminal.substr(kQueryTerminal.find("\x1b["))), "");
}

TEST(TerminalRenderer, FirstFrameRepaintsEveryCell) {
  Frame frame;
  for (int i = 0; i < kScreenRows * kScreenCols; ++i) {
    frame.cells[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(0x1E)};
  }
  TerminalRenderer renderer;
  std::string out = renderer.Render(frame);
  EXPECT_EQ(out.substr(0, 8), "\x1b[0m\x1b[2J");
  EXPECT_NE(out.find(SgrForAttribute(0x1E)), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 6), "\x1b[?25l");  // the cursor is hidden
  std::string text;
  ASSERT_EQ(ControlFault(out, &text), "");
  std::string glyphs;
  for (const Cell& cell : frame.cells) glyphs += Cp437ToUtf8(cell.ch);
  EXPECT_EQ(text, glyphs);
}

TEST(TerminalRenderer, DiffSendsOnlyWhatChanged) {
  TerminalRenderer renderer;
  Frame frame = Filled(' ', 0x07);
  renderer.Render(frame);
  EXPECT_EQ(renderer.Render(frame), "");

  frame.at(5, 10).ch = 'X';
  EXPECT_EQ(renderer.Render(frame), "\x1b[5;10HX");

  frame.at(5, 10).attr = 0x70;
  EXPECT_EQ(renderer.Render(frame), "\x1b[5;10H\x1b[0;30;47mX");

  // The terminal's cursor and pen are where the last frame left them: no move, no colour.
  frame.at(5, 11) = {'Y', 0x70};
  frame.at(5, 12) = {0xC9, 0x70};
  EXPECT_EQ(renderer.Render(frame), "Y\xe2\x95\x94");

  frame.at(2, 3).ch = 'p';
  frame.at(2, 4).ch = 'q';
  EXPECT_EQ(renderer.Render(frame), "\x1b[2;3H\x1b[0;37;40mpq");

  // After the last column the next cell is always reached by an explicit move.
  frame.at(7, 80).ch = 'a';
  frame.at(8, 1).ch = 'b';
  EXPECT_EQ(renderer.Render(frame), "\x1b[7;80Ha\x1b[8;1Hb");
}

TEST(TerminalRenderer, CursorPositionVisibilityAndShape) {
  TerminalRenderer renderer;
  Frame frame;
  renderer.Render(frame);

  frame.cursor_visible = true;
  frame.cursor_row = 3;
  frame.cursor_col = 7;
  EXPECT_EQ(renderer.Render(frame), "\x1b[3;7H\x1b[1 q\x1b[?25h");  // block: overwrite

  frame.cursor_insert = true;
  EXPECT_EQ(renderer.Render(frame), "\x1b[5 q");  // bar: insert

  frame.cursor_col = 8;
  EXPECT_EQ(renderer.Render(frame), "\x1b[3;8H");

  // Drawing a cell moves the terminal's cursor; it is put back.
  frame.at(1, 1).ch = 'Z';
  EXPECT_EQ(renderer.Render(frame), "\x1b[1;1HZ\x1b[3;8H");

  frame.cursor_visible = false;
  EXPECT_EQ(renderer.Render(frame), "\x1b[?25l");
  EXPECT_EQ(renderer.Render(frame), "");

  frame.cursor_visible = true;
  frame.cursor_row = 99;  // out of range: kept on the screen
  frame.cursor_col = -4;
  EXPECT_EQ(renderer.Render(frame), "\x1b[25;1H\x1b[5 q\x1b[?25h");
}

TEST(TerminalRenderer, NoCellByteReachesTheTerminalAsAControl) {
  // Every byte in every cell position class, with every attribute, drawn both as a full repaint
  // and as a diff from the previous frame.
  TerminalRenderer diffing;
  for (int attr = 0; attr < 256; ++attr) {
    Frame frame;
    for (int i = 0; i < kScreenRows * kScreenCols; ++i) {
      frame.cells[i] = {static_cast<uint8_t>(i + attr), static_cast<uint8_t>(attr)};
    }
    frame.cursor_visible = attr % 2 == 1;
    frame.cursor_insert = attr % 4 == 3;
    TerminalRenderer fresh;
    ASSERT_EQ(ControlFault(fresh.Render(frame)), "") << attr;
    ASSERT_EQ(ControlFault(diffing.Render(frame)), "") << attr;
  }
}

TEST(TerminalRenderer, ModeStringsAndNoticeAreWellFormed) {
  EXPECT_EQ(ControlFault(kEnterTerminal), "");
  EXPECT_EQ(ControlFault(LeaveTerminal(1)), "");
  TerminalRenderer renderer;
  EXPECT_EQ(ControlFault(renderer.Notice("too small", 40)), "");
}

TEST(TerminalRenderer, NoticeIsCutAndForcesARepaint) {
  TerminalRenderer renderer;
  Frame frame;
  renderer.Render(frame);
  std::string text;
  ASSERT_EQ(ControlFault(renderer.Notice("0123456789", 4), &text), "");
  EXPECT_EQ(text, "0123");
  EXPECT_EQ(renderer.Render(frame).substr(0, 8), "\x1b[0m\x1b[2J");

  renderer.Invalidate();
  EXPECT_EQ(renderer.Render(frame).substr(0, 8), "\x1b[0m\x1b[2J");
}

}  // namespace
}  // namespace rollbook::platform
