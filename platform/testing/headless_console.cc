/*
 * Stands in for screen and keyboard: it keeps the last frame presented and plays back a script of
 * input. Keys, pauses and resizes share one queue, and ReadKey and KeyWaiting work through it from
 * the front, so a resize takes effect only when the program next asks for a key. RowText and Dump
 * read the kept frame back as text.
 */
#include "platform/testing/headless_console.h"

#include <cstdio>

#include "platform/cp437.h"

namespace rollbook::platform {

void HeadlessConsole::Present(const Frame& frame) {
  if (!frame.Same(frame_)) frame_ = frame;
  ++presents_;
}

// Applies resizes and hands over keys that arrive while the screen is too small, until the front
// is a pause, a key the program may see, or nothing. Both readers call it first.
void HeadlessConsole::TakeUnseen() {
  while (!script_.empty()) {
    Entry entry = script_.front();
    if (entry.kind == Entry::kResize) {
      rows_ = entry.a;
      cols_ = entry.b;
    } else if (entry.kind == Entry::kKey && too_small()) {
      script_.pop_front();
      KeyWhileHidden(entry.a);
      continue;
    } else {
      return;
    }
    script_.pop_front();
  }
}

int HeadlessConsole::ReadKey() {
  // Dropping a pause, however many polls it has left, can bring a resize to the front, so each
  // round starts with TakeUnseen again.
  for (;;) {
    TakeUnseen();
    if (script_.empty()) throw ScriptExhausted{};
    Entry entry = script_.front();
    script_.pop_front();
    // A read waits for the key, so a pause in front of it is over.
    if (entry.kind == Entry::kKey) return entry.a;
  }
}

bool HeadlessConsole::KeyWaiting(int* key) {
  TakeUnseen();
  if (script_.empty()) return false;
  // A reference, so that the countdown changes the queued entry. After Idle(2) two polls return
  // false and the third sees the key, which stays queued until ReadKey.
  Entry& entry = script_.front();
  if (entry.kind == Entry::kPause) {
    // A pause: this poll sees no key; the pause is one poll shorter.
    if (--entry.a == 0) script_.pop_front();
    return false;
  }
  if (key != nullptr) *key = entry.a;
  return true;
}

void HeadlessConsole::Beep(int, int) { ++beeps_; }

void HeadlessConsole::Type(std::string_view text) {
  // The cast keeps bytes from 0x80 up as 128 to 255 where char is signed.
  for (char c : text) Press(static_cast<unsigned char>(c));
}

void HeadlessConsole::Press(int key) { script_.push_back({Entry::kKey, key, 0}); }

void HeadlessConsole::Idle(int polls) {
  // A pause of 0 would be counted down to -1 and never end by polling.
  if (polls > 0) script_.push_back({Entry::kPause, polls, 0});
}

void HeadlessConsole::Resize(int rows, int cols) {
  script_.push_back({Entry::kResize, rows, cols});
}

size_t HeadlessConsole::keys_left() const {
  size_t n = 0;
  for (const Entry& e : script_) n += e.kind == Entry::kKey ? 1 : 0;
  return n;
}

// Returns raw code page 437 bytes, one per column, whereas Dump converts them to UTF-8.
std::string HeadlessConsole::RowText(int row) const {
  std::string text;
  for (int col = 1; col <= kScreenCols; ++col)
    text.push_back(static_cast<char>(frame_.at(row, col).ch));
  return text;
}

std::string HeadlessConsole::Dump() const {
  std::string out;
  for (int row = 1; row <= kScreenRows; ++row) {
    char label[8];
    std::snprintf(label, sizeof label, "%2d |", row);
    out += label;
    for (int col = 1; col <= kScreenCols; ++col) out += Cp437ToUtf8(frame_.at(row, col).ch);
    out += "|\n   ";
    // Attribute runs: "1E*78 0F*2" reads as 78 cells of 1E, then 2 of 0F.
    int col = 1;
    while (col <= kScreenCols) {
      uint8_t attr = frame_.at(row, col).attr;
      int run = 1;
      while (col + run <= kScreenCols && frame_.at(row, col + run).attr == attr) ++run;
      char buf[16];
      std::snprintf(buf, sizeof buf, " %02X*%d", attr, run);
      out += buf;
      col += run;
    }
    out += "\n";
  }
  char cursor[64];
  std::snprintf(cursor, sizeof cursor, "cursor %d,%d %s\n", frame_.cursor_row, frame_.cursor_col,
                frame_.cursor_visible ? "shown" : "hidden");
  out += cursor;
  return out;
}

}  // namespace rollbook::platform
