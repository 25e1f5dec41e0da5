/*
 * Keeps one progress line on the error stream and rewrites it in place. Set stores the counts even
 * when drawing is off, and calls Draw once the redraw interval has passed; Draw builds the text
 * with ProgressText and notes the time in drawn_ms_. Clear and Finish look at that field to erase
 * only a line that has been drawn.
 */
#include "tools/session/progress.h"

#include <chrono>
#include <ostream>

namespace rollbook::tools {
namespace {

// Before this much time the rate says little.
constexpr int64_t kRateAfterMs = 500;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Duration(uint64_t seconds) {
  std::string s = std::to_string(seconds % 60);
  if (s.size() < 2) s.insert(0, "0");
  uint64_t minutes = seconds / 60;
  if (minutes < 60) return std::to_string(minutes) + ":" + s;
  std::string m = std::to_string(minutes % 60);
  if (m.size() < 2) m.insert(0, "0");
  return std::to_string(minutes / 60) + ":" + m + ":" + s;
}

}  // namespace

std::string ProgressText(std::string_view what, uint64_t done, uint64_t total, int64_t elapsed_ms) {
  // A count past the announced total raises the total, so total - done below cannot wrap around.
  if (done > total) total = done;
  std::string text(what);
  text += ": " + std::to_string(done) + " of " + std::to_string(total) + " records";
  if (elapsed_ms >= kRateAfterMs && done > 0) {
    uint64_t rate = done * 1000 / static_cast<uint64_t>(elapsed_ms);
    text += ", " + std::to_string(rate) + " a second";
    // With 2000 of 10000 done in 4000 ms, 8000 * 4000 / 2000 gives 16000 ms, shown as 0:16. Adding
    // 999 rounds up, so 0:00 appears only when left_ms is 0.
    uint64_t left_ms = (total - done) * static_cast<uint64_t>(elapsed_ms) / done;
    text += ", " + Duration((left_ms + 999) / 1000) + " left";
  }
  return text;
}

Progress::Progress(ToolEnv& env, std::string what, uint64_t total, bool shown)
    : env_(env),
      on_(env.progress && shown),
      what_(std::move(what)),
      total_(total),
      start_ms_(NowMs()) {}

void Progress::Set(uint64_t done, uint64_t total) {
  done_ = done;
  total_ = total;
  if (!on_) return;
  int64_t now = NowMs();
  if (drawn_ms_ < 0 || now - drawn_ms_ >= kRedrawMs) Draw(now);
}

void Progress::Draw(int64_t now_ms) {
  env_.err << '\r' << ProgressText(what_, done_, total_, now_ms - start_ms_) << "\x1b[K"
           << std::flush;
  drawn_ms_ = now_ms;
}

void Progress::Clear() {
  if (on_ && drawn_ms_ >= 0) env_.err << "\r\x1b[K" << std::flush;
  drawn_ms_ = -1;
}

void Progress::Finish() {
  if (on_ && drawn_ms_ >= 0) env_.err << "\r\x1b[K" << std::flush;
  // With on_ false a second call, such as the destructor's after an explicit Finish, writes
  // nothing.
  on_ = false;
}

}  // namespace rollbook::tools
