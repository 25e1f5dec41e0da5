// A clock that shows what it is told.
#ifndef ROLLBOOK_PLATFORM_TESTING_FIXED_CLOCK_H_
#define ROLLBOOK_PLATFORM_TESTING_FIXED_CLOCK_H_

#include "platform/clock.h"

namespace rollbook::platform {

class FixedClock final : public Clock {
 public:
  explicit FixedClock(DateTime now) : now_(now) {}
  DateTime Now() override { return now_; }
  void Set(DateTime now) { now_ = now; }

 private:
  DateTime now_;
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_TESTING_FIXED_CLOCK_H_
