// The terminal's speaker is its bell. A screen that beeps for every key of a long burst (a pasted
// line of unusable characters, a held key) would ring it hundreds of times; the limiter lets at
// most one ring through in each interval.
#ifndef ROLLBOOK_PLATFORM_BELL_LIMITER_H_
#define ROLLBOOK_PLATFORM_BELL_LIMITER_H_

#include <cstdint>

namespace rollbook::platform {

class BellLimiter {
 public:
  static constexpr int64_t kMinGapMs = 100;

  // True when a ring at `now_ms` (a monotonic clock) may sound; it then counts as the last ring.
  bool Allow(int64_t now_ms) {
    if (rang_ && now_ms - last_ms_ < kMinGapMs) return false;
    rang_ = true;
    last_ms_ = now_ms;
    return true;
  }

 private:
  bool rang_ = false;
  int64_t last_ms_ = 0;
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_BELL_LIMITER_H_
