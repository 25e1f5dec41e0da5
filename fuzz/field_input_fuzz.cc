// Field input (ACCEPT) on a form of every field kind, driven by fuzzed keys.
//
// Input: a mode byte, then (in the hostile mode) the fields' starting contents, then one key per
// byte: below 32 a named key from the table, from 32 on the character of that code. Every frame
// goes through the terminal renderer into a strict terminal model (no control byte may reach the
// terminal, the model must show what was drawn). After each ACCEPT the variables must hold what
// their pictures allow: digits in the phone pattern, a valid day number, a valid time, a menu
// item. ACCEPT must read a key within a bounded number of calls (no busy loop without input).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/day_number.h"
#include "platform/keys.h"
#include "platform/testing/checking_console.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/headless_console.h"
#include "screen/fields.h"
#include "screen/screen.h"

namespace {

using namespace rollbook;
using namespace rollbook::platform;

// Keys as the terminal console hands them to the screens (it keeps Ctrl-L, Ctrl-Z and undecoded
// input to itself).
constexpr int kNamedKeys[32] = {
    kEsc,       kEnter,    kBackspace, kTab,       kShiftTab, kHome,      kUp,    kPgUp,
    kLeft,      kRight,    kEnd,       kDown,      kPgDn,     kIns,       kDel,   kCtrlEsc,
    kCtrlEnter, kCtrlPgUp, kCtrlLeft,  kCtrlRight, kCtrlPgDn, kCtrlBreak, kF1,    kF1 + 9,
    kCtrlQ,     1,         2,          7,          11,        25,         kEnter, kTab,
};

constexpr const char kPhonePattern[] = "(###)###-####";

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "field input: %s\n", what.c_str());
  std::abort();
}

struct Variables {
  std::array<char, 15> name;
  std::array<char, 13> phone;
  int32_t birth = 0;
  int32_t long_date = 0;
  int32_t time = 0;
  std::array<char, 210> memo;
  std::array<char, 12> menu;
  std::array<char, 30> free_text;
};

void CheckPictures(const Variables& v, bool from_blank) {
  for (size_t i = 0; i < v.phone.size(); ++i) {
    char c = v.phone[i];
    bool slot = kPhonePattern[i] == '#';
    bool ok = c == ' ' || (slot ? (c >= '0' && c <= '9') : c == kPhonePattern[i]);
    if (!ok && from_blank) Die("phone holds a byte its pattern does not allow");
  }
  if (!from_blank) return;
  for (int32_t day : {v.birth, v.long_date}) {
    if (day != 0 && (day < kFirstValidDay || day > kLastValidDay)) Die("impossible day number");
  }
  if (v.time < 0 || v.time > 24 * 360000) Die("impossible time value");
  for (char c : v.name)
    if (c >= 'a' && c <= 'z') Die("a small letter in an upper-case field");
  std::string menu(v.menu.data(), v.menu.size());
  menu.erase(menu.find_last_not_of(' ') + 1);
  if (!menu.empty() && menu != "Add" && menu != "Change" && menu != "Delete")
    Die("menu variable is not an item: " + menu);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t at = 0;
  const uint8_t mode = data[at++];
  const bool hostile = mode & 1;

  Variables v;
  v.name.fill(' ');
  v.phone.fill(' ');
  v.memo.fill(' ');
  v.menu.fill(' ');
  v.free_text.fill(' ');
  auto fill = [&](char* dst, size_t n) {
    for (size_t i = 0; i < n && at < size; ++i) dst[i] = static_cast<char>(data[at++]);
  };
  if (hostile) {
    fill(v.name.data(), v.name.size());
    fill(v.phone.data(), v.phone.size());
    fill(v.memo.data(), v.memo.size());
    fill(v.free_text.data(), v.free_text.size());
  }

  testing::CheckingConsole term;
  term.set_compare_each_frame(false);
  unsigned checks = 0;
  FixedClock clock{DateTime{1995, 10, 31, 15, 5, 0, 0}};
  screen::Screen scr(term, clock);
  for (; at < size; ++at) {
    uint8_t b = data[at];
    term.Press(b < 32 ? kNamedKeys[b] : b);
  }
  int breaks = 0;
  scr.set_break_handler([&] { ++breaks; });

  screen::Window win = scr.OPEN_SCREEN(2, 6, 22, 70, (mode & 2) ? 0x1F : 0x07);
  if (mode & 4) scr.FORCE_COLOURS(7, 0);
  scr.Paint(2, 2, 1, 40, 0x4E);
  scr.WriteAt(1, 2, "Fuzzed form \x01\x1B\x7F\xFF", std::nullopt);
  scr.AddField(std::make_unique<screen::EntryField>(2, 2, v.name, screen::kUpperCase));
  scr.AddField(std::make_unique<screen::EntryField>(3, 2, v.phone, kPhonePattern));
  scr.AddField(std::make_unique<screen::EntryField>(4, 2, &v.birth, screen::Picture::kDate));
  scr.AddField(std::make_unique<screen::EntryField>(5, 2, &v.long_date, screen::Picture::kLongDate,
                                                    screen::kRequired));
  scr.AddField(std::make_unique<screen::EntryField>(6, 2, &v.time, screen::Picture::kTime));
  scr.AddField(std::make_unique<screen::TextBoxField>(8, 2, 7, 30, v.memo, screen::kWordWrap));
  std::vector<screen::MenuItem> items = {
      {16, 2, "Add", 0x07, 0x70}, {16, 12, "Change", 0x07, 0x70}, {17, 2, "Delete", 0x07, 0x70}};
  scr.AddField(std::make_unique<screen::MenuField>(16, 2, v.menu, items, (mode & 8) != 0));
  scr.AddField(std::make_unique<screen::PauseField>(18, 2, "Press a key"));
  scr.AddField(std::make_unique<screen::StopField>(19, 2));
  scr.AddField(std::make_unique<screen::EntryField>(20, 2, v.free_text,
                                                    screen::kInsertMode | screen::kLeftJustify));

  int idle_accepts = 0;
  try {
    for (;;) {
      size_t before = term.keys_left();
      scr.CLEAR_TRAPS();
      scr.TRAP_KEY(kCtrlEsc);
      scr.TRAP_KEY(kCtrlEnter);
      scr.TRAP_KEY(kF1);
      scr.ACCEPT();
      if (++checks % 16 == 0) term.CompareNow();  // and at the end
      if (!term.problem().empty()) Die(term.problem());
      CheckPictures(v, !hostile);
      int last = scr.LAST_FIELD();
      if (last < 1 || last > scr.field_count()) Die("LAST_FIELD out of range");
      switch (scr.LAST_KEY()) {
        case kCtrlEnter:
          scr.COMPLETE_REST();
          break;
        case kF1:
          scr.CLEAR_FIELDS();
          break;
        case kCtrlEsc:
          scr.TAKE_FIELDS();
          scr.SHOW_FIELDS();
          scr.GOTO_FIELD(1);
          break;
        default:
          break;
      }
      idle_accepts = term.keys_left() == before ? idle_accepts + 1 : 0;
      // Fields without a picture and the auto-complete pass return without keys, but never for
      // longer than one round of the form.
      if (idle_accepts > 4 * scr.field_count()) Die("ACCEPT keeps returning without reading keys");
    }
  } catch (const ScriptExhausted&) {
  }
  scr.Present();
  term.CompareNow();
  if (!term.problem().empty()) Die(term.problem());
  win.Close();
  scr.FORCE_COLOURS();
  scr.Present();
  term.CompareNow();
  if (!term.problem().empty()) Die(term.problem());
  return 0;
}
