// A headless console that also sends every presented frame through the terminal renderer into a
// strict terminal model (terminal_model.h), and records the first frame whose bytes a terminal must
// never receive or that the model does not show as it was drawn.
//
//   CheckingConsole term;
//   term.Type("sm");
//   ... run a screen ...
//   EXPECT_EQ(term.problem(), "");
#ifndef ROLLBOOK_PLATFORM_TESTING_CHECKING_CONSOLE_H_
#define ROLLBOOK_PLATFORM_TESTING_CHECKING_CONSOLE_H_

#include <string>

#include "platform/console.h"
#include "platform/terminal_renderer.h"
#include "platform/testing/headless_console.h"
#include "platform/testing/terminal_model.h"

namespace rollbook::testing {

class CheckingConsole final : public platform::Console {
 public:
  void Present(const platform::Frame& frame) override {
    inner_.Present(frame);
    ++presents_;
    if (compare_each_frame_) Check(frame);
  }
  // Renders the frame presented last and compares the model with it. Every frame does so unless
  // that is turned off: the fuzz targets check once per field instead, for speed (the renderer
  // then sends the changes of several frames at once, which must come out the same).
  void CompareNow() {
    if (presents_ > 0) Check(inner_.frame());
  }
  void set_compare_each_frame(bool on) { compare_each_frame_ = on; }
  int ReadKey() override { return inner_.ReadKey(); }
  bool KeyWaiting(int* key) override { return inner_.KeyWaiting(key); }
  void Beep(int hz, int hundredths) override { inner_.Beep(hz, hundredths); }
  void SetQuitHandler(std::function<void()> handler) override {
    inner_.SetQuitHandler(std::move(handler));
  }

  void Type(std::string_view text) { inner_.Type(text); }
  void Press(int key) { inner_.Press(key); }
  size_t keys_left() const { return inner_.keys_left(); }
  const platform::Frame& frame() const { return inner_.frame(); }
  int presents() const { return presents_; }

  // Empty while every frame reached the model intact.
  const std::string& problem() const { return problem_; }

 private:
  void Check(const platform::Frame& frame) {
    if (!problem_.empty()) return;
    std::string error;
    if (!model_.Apply(renderer_.Render(frame), &error)) {
      problem_ = "frame " + std::to_string(presents_) + ": " + error;
    } else if (!model_.Shows(frame, &error)) {
      problem_ = "frame " + std::to_string(presents_) + " not shown as drawn: " + error;
    }
  }

  platform::HeadlessConsole inner_;
  platform::TerminalRenderer renderer_;
  TerminalModel model_;
  std::string problem_;
  int presents_ = 0;
  bool compare_each_frame_ = true;
};

}  // namespace rollbook::testing

#endif  // ROLLBOOK_PLATFORM_TESTING_CHECKING_CONSOLE_H_
