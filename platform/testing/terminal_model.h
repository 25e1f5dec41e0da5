// A strict model of the terminal at the far end of the renderer: it takes the renderer's bytes,
// refuses anything outside the few sequences the renderer may send, and keeps the grid of glyphs
// and colours that a terminal would show. A test compares that grid with the frame it rendered.
//
// Refused: any C0 or C1 control character outside the sequences below, DEL, malformed UTF-8, a
// code point that is not the glyph of some code page 437 byte, a cursor move off the 25 x 80
// screen, and every escape sequence other than
//   CSI r ; c H    CSI 0 m    CSI 0 ; f ; b [; 5] m    CSI 2 J    CSI 1 SP q    CSI 5 SP q
//   CSI ? 25 h     CSI ? 25 l
//   CSI 0 ; 38 ; 2 ; r ; g ; b ; 48 ; 2 ; r ; g ; b [; 5] m, each colour one of the VGA palette's
//                  (a background one of its first eight)
// Header-only so that the fuzz targets can use it as well as the tests.
#ifndef ROLLBOOK_PLATFORM_TESTING_TERMINAL_MODEL_H_
#define ROLLBOOK_PLATFORM_TESTING_TERMINAL_MODEL_H_

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"

namespace rollbook::testing {

class TerminalModel {
 public:
  TerminalModel() {
    for (int b = 0; b < 256; ++b) {
      glyph_of_[b] = platform::Cp437ToUnicode(static_cast<uint8_t>(b));
      if (glyph_of_[b] < glyphs_.size()) glyphs_.set(glyph_of_[b]);
    }
  }

  // Applies `bytes`; false with *error set at the first thing a terminal must never receive.
  bool Apply(std::string_view bytes, std::string* error) {
    size_t i = 0;
    while (i < bytes.size()) {
      auto b = static_cast<uint8_t>(bytes[i]);
      if (b == 0x1B) {
        if (!Sequence(bytes, &i, error)) return false;
        continue;
      }
      char32_t cp = 0;
      if (!DecodeUtf8(bytes, &i, &cp)) return Fail(error, "malformed UTF-8 at byte ", i);
      if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F))
        return Fail(error, "control character reaches the terminal at byte ", i);
      if (cp >= glyphs_.size() || !glyphs_.test(cp))
        return Fail(error, "not a code page 437 glyph at byte ", i);
      if (row_ < 1 || col_ < 1) return Fail(error, "text before the cursor was placed at byte ", i);
      Put(cp);
    }
    return true;
  }

  // True when the model shows exactly the frame's glyphs and colours; *where names the first
  // differing cell.
  bool Shows(const platform::Frame& frame, std::string* where) const {
    for (int r = 1; r <= platform::kScreenRows; ++r) {
      for (int c = 1; c <= platform::kScreenCols; ++c) {
        const Cell& got = cells_[Index(r, c)];
        const platform::Cell& want = frame.at(r, c);
        if (got.glyph != glyph_of_[want.ch] || got.attr != want.attr) {
          *where = "row " + std::to_string(r) + " col " + std::to_string(c);
          return false;
        }
      }
    }
    if (frame.cursor_visible != cursor_visible_) {
      *where = "cursor visibility";
      return false;
    }
    return true;
  }

 private:
  struct Cell {
    char32_t glyph = 0;  // 0: never written
    int attr = -1;
  };
  static size_t Index(int r, int c) {
    return static_cast<size_t>((r - 1) * platform::kScreenCols + (c - 1));
  }

  static bool Fail(std::string* error, const char* what, size_t at) {
    *error = what + std::to_string(at);
    return false;
  }

  static bool DecodeUtf8(std::string_view s, size_t* i, char32_t* cp) {
    auto b = static_cast<uint8_t>(s[*i]);
    int more = b < 0x80             ? 0
               : (b & 0xE0) == 0xC0 ? 1
               : (b & 0xF0) == 0xE0 ? 2
               : (b & 0xF8) == 0xF0 ? 3
                                    : -1;
    if (more < 0) return false;
    if (more > 0 && *i + static_cast<size_t>(more) >= s.size()) return false;
    char32_t v = more == 0 ? b : b & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
      auto c = static_cast<uint8_t>(s[*i + static_cast<size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      v = (v << 6) | (c & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (v < kMin[more] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    *i += static_cast<size_t>(more) + 1;
    *cp = v;
    return true;
  }

  void Put(char32_t cp) {
    Cell& cell = cells_[Index(row_, col_)];
    cell.glyph = cp;
    cell.attr = pen_;
    if (col_ < platform::kScreenCols) ++col_;  // no autowrap: the last column keeps the cursor
  }

  bool Sequence(std::string_view s, size_t* i, std::string* error) {
    size_t start = *i;
    if (start + 1 >= s.size() || s[start + 1] != '[')
      return Fail(error, "ESC without CSI at ", start);
    size_t j = start + 2;
    std::string params;
    while (j < s.size() &&
           ((s[j] >= '0' && s[j] <= '9') || s[j] == ';' || s[j] == '?' || s[j] == ' '))
      params.push_back(s[j++]);
    if (j >= s.size()) return Fail(error, "unfinished sequence at ", start);
    char final = s[j];
    *i = j + 1;
    if (final == 'H') {
      int r = 0, c = 0;
      if (!TwoNumbers(params, &r, &c)) return Fail(error, "bad cursor move at ", start);
      if (r < 1 || r > platform::kScreenRows || c < 1 || c > platform::kScreenCols)
        return Fail(error, "cursor move off the screen at ", start);
      row_ = r;
      col_ = c;
      return true;
    }
    if (final == 'm') return Colours(params, start, error);
    if (final == 'J' && params == "2") {
      for (auto& cell : cells_) cell = Cell{' ', pen_};
      return true;
    }
    if (final == 'q' && (params == "1 " || params == "5 ")) return true;
    if ((final == 'h' || final == 'l') && params == "?25") {
      cursor_visible_ = final == 'h';
      return true;
    }
    return Fail(error, "sequence the renderer must not send at ", start);
  }

  static bool TwoNumbers(const std::string& p, int* a, int* b) {
    size_t semi = p.find(';');
    if (semi == std::string::npos || semi == 0 || semi + 1 >= p.size() || p.size() > 8)
      return false;
    for (size_t k = 0; k < p.size(); ++k)
      if (k != semi && (p[k] < '0' || p[k] > '9')) return false;
    *a = std::stoi(p.substr(0, semi));
    *b = std::stoi(p.substr(semi + 1));
    return true;
  }

  // The fields of an SGR sequence, each of one to three digits; false when one is not.
  static bool Fields(const std::string& p, std::vector<int>* fields) {
    size_t k = 0;
    while (k <= p.size()) {
      size_t end = p.find(';', k);
      if (end == std::string::npos) end = p.size();
      std::string n = p.substr(k, end - k);
      if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos)
        return false;
      fields->push_back(std::stoi(n));
      k = end + 1;
    }
    return true;
  }

  bool Colours(const std::string& p, size_t start, std::string* error) {
    if (p == "0") {
      pen_ = 0x07;  // the terminal's defaults; only a repaint uses them, before any colour
      return true;
    }
    std::vector<int> v;
    if (!Fields(p, &v)) return Fail(error, "bad colour sequence at ", start);
    if (v[0] != 0) return Fail(error, "colours without reset at ", start);
    if (v.size() > 1 && v[1] == 38) return TrueColours(v, start, error);
    if (v.size() > 4) return Fail(error, "too many colour fields at ", start);
    static constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int fg = -1, bg = -1;
    if (v.size() > 1) {
      if (v[1] >= 30 && v[1] <= 37)
        fg = kPcOfAnsi[v[1] - 30];
      else if (v[1] >= 90 && v[1] <= 97)
        fg = 8 + kPcOfAnsi[v[1] - 90];
      else
        return Fail(error, "bad foreground at ", start);
    }
    if (v.size() > 2) {
      if (v[2] < 40 || v[2] > 47) return Fail(error, "bad background at ", start);
      bg = kPcOfAnsi[v[2] - 40];
    }
    if (v.size() > 3 && v[3] != 5) return Fail(error, "bad attribute at ", start);
    if (fg < 0 || bg < 0) return Fail(error, "incomplete colours at ", start);
    pen_ = fg | (bg << 4) | (v.size() > 3 ? 0x80 : 0);
    return true;
  }

  // The 24-bit form: each colour is read back to the PC colour whose VGA value it is.
  bool TrueColours(const std::vector<int>& v, size_t start, std::string* error) {
    // The VGA palette by its rule: 0xAA for each colour bit, 0x55 more for the intensity bit;
    // brown (6) has half its green.
    auto vga = [](int c) -> uint32_t {
      if (c == 6) return 0xAA5500;
      uint32_t on = 0xAA, extra = c & 8 ? 0x55 : 0;
      return ((c & 4 ? on : 0) + extra) << 16 | ((c & 2 ? on : 0) + extra) << 8 |
             ((c & 1 ? on : 0) + extra);
    };
    // 0 ; 38 ; 2 ; r ; g ; b ; 48 ; 2 ; r ; g ; b [; 5]
    bool blink = v.size() == 12 && v[11] == 5;
    if ((v.size() != 11 && !blink) || v[2] != 2 || v[6] != 48 || v[7] != 2)
      return Fail(error, "bad 24-bit colours at ", start);
    for (size_t at : {3, 4, 5, 8, 9, 10}) {
      if (v[at] > 255) return Fail(error, "bad 24-bit colours at ", start);
    }
    auto pc = [&](size_t at) {
      uint32_t rgb = static_cast<uint32_t>(v[at] << 16 | v[at + 1] << 8 | v[at + 2]);
      for (int c = 0; c < 16; ++c) {
        if (vga(c) == rgb) return c;
      }
      return -1;
    };
    int fg = pc(3), bg = pc(8);
    if (fg < 0 || bg < 0 || bg > 7) return Fail(error, "not a PC colour at ", start);
    pen_ = fg | (bg << 4) | (blink ? 0x80 : 0);
    return true;
  }

  std::array<Cell, platform::kScreenRows * platform::kScreenCols> cells_{};
  std::array<char32_t, 256> glyph_of_{};
  std::bitset<0x10000> glyphs_;  // every code page 437 glyph is in the basic plane
  int row_ = 0, col_ = 0;
  int pen_ = -1;
  bool cursor_visible_ = true;
};

}  // namespace rollbook::testing

#endif  // ROLLBOOK_PLATFORM_TESTING_TERMINAL_MODEL_H_
