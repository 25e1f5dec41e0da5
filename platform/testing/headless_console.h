// A console without a terminal, for tests: it keeps the last presented frame, takes its keys from
// a script, and counts beeps.
//
//   HeadlessConsole term;
//   term.Type("sm");
//   term.Press(kDown);
//   ... run a screen ...
//   EXPECT_EQ(term.RowText(6).substr(2, 15), "SMITH          ");
//   EXPECT_EQ(term.Attr(6, 2), 0x70);
#ifndef ROLLBOOK_PLATFORM_TESTING_HEADLESS_CONSOLE_H_
#define ROLLBOOK_PLATFORM_TESTING_HEADLESS_CONSOLE_H_

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace rollbook::platform {

// Thrown by ReadKey when the script has no key left: a screen waited for more input than the test
// gave it.
struct ScriptExhausted {};

class HeadlessConsole final : public Console {
 public:
  void Present(const Frame& frame) override;
  int ReadKey() override;
  bool KeyWaiting(int* key) override;
  void Beep(int hz, int hundredths) override;

  // Script: each character of `text` as its key code (bytes taken as code page 437).
  void Type(std::string_view text);
  void Press(int key);
  // A pause in the script: once the keys before it are taken, the next `polls` calls of
  // KeyWaiting report no key although the script has more, as if the user had not pressed them
  // yet (a key pressed in the middle of a listing, a key typed after a form opened). A ReadKey
  // waits the pause out.
  void Idle(int polls);
  // The terminal is made `rows` x `cols` once the keys before it are taken. Smaller than 80 x 25,
  // the screen cannot be seen: the keys after it go to KeyWhileHidden until a Resize makes it
  // large enough again. A test console starts at 80 x 25.
  void Resize(int rows, int cols);
  size_t keys_left() const;
  bool too_small() const { return rows_ < kScreenRows || cols_ < kScreenCols; }

  const Frame& frame() const { return frame_; }
  int presents() const { return presents_; }
  int beeps() const { return beeps_; }

  // Row `row` (1-25) as its 80 raw code page 437 bytes.
  std::string RowText(int row) const;
  uint8_t Attr(int row, int col) const { return frame_.at(row, col).attr; }
  // Readable dump: each row as UTF-8 glyphs, then the row's attributes in hex runs.
  std::string Dump() const;

 private:
  struct Entry {
    enum Kind : uint8_t { kKey, kPause, kResize } kind;
    int a;  // the key; the polls left of the pause; the rows
    int b;  // the columns
  };
  // Takes the resizes at the front of the script, and while the screen cannot be seen, the keys.
  void TakeUnseen();

  Frame frame_;
  std::deque<Entry> script_;
  int rows_ = kScreenRows;
  int cols_ = kScreenCols;
  int presents_ = 0;
  int beeps_ = 0;
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_TESTING_HEADLESS_CONSOLE_H_
