// A progress line for the long runs of rollbook-tool (import, export, check --repair), on the
// error stream while it is a terminal:
//
//   import: 41200 of 100000 records, 3120 a second, 0:19 left
//
// written as CR, the text, and erase-to-end-of-line (ESC [ K); redrawn at most every kRedrawMs;
// erased (CR, ESC [ K) when the run is over, so that what the command writes next starts on a
// clean line. Nothing at all is written when the stream is not a terminal or the user gave
// --quiet (ToolEnv::progress false).
//
//   Progress progress(env, "import", records.size());
//   for (...) { ...; progress.Advance(); }
//   progress.Finish();  // or let it go out of scope
#ifndef ROLLBOOK_TOOLS_SESSION_PROGRESS_H_
#define ROLLBOOK_TOOLS_SESSION_PROGRESS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/session/tool_env.h"

namespace rollbook::tools {

// The text of the line: `done` of `total` things after `elapsed_ms`; the rate and the time left
// once there is enough to tell them by.
std::string ProgressText(std::string_view what, uint64_t done, uint64_t total, int64_t elapsed_ms);

class Progress {
 public:
  static constexpr int64_t kRedrawMs = 250;

  // `what` names the run ("import"); `total` is the number of records it goes through. With
  // `shown` false nothing is drawn (a run whose result goes to the same terminal).
  Progress(ToolEnv& env, std::string what, uint64_t total, bool shown = true);
  ~Progress() { Finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `n` more records done. The first call draws the line; later ones redraw it when kRedrawMs
  // have passed.
  void Advance(uint64_t n = 1) { Set(done_ + n, total_); }
  // `done` of `total` records done; drawn as Advance draws.
  void Set(uint64_t done, uint64_t total);
  // Erases the line, so that other text can be written on the stream; the next Advance or Set
  // draws it again.
  void Clear();
  // Erases the line; nothing more is drawn.
  void Finish();

 private:
  void Draw(int64_t now_ms);

  ToolEnv& env_;
  bool on_;
  std::string what_;
  uint64_t total_;
  uint64_t done_ = 0;
  int64_t start_ms_;
  int64_t drawn_ms_ = -1;  // when the line was last drawn; -1 not yet
};

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_SESSION_PROGRESS_H_
