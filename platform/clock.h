// The system date and time of day.
#ifndef ROLLBOOK_PLATFORM_CLOCK_H_
#define ROLLBOOK_PLATFORM_CLOCK_H_

namespace rollbook::platform {

struct DateTime {
  int year = 2000;  // four digits
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;     // 0-23
  int minute = 0;
  int second = 0;
  int hundredths = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Local date and time now.
  virtual DateTime Now() = 0;
};

// The machine's local clock.
class SystemClock final : public Clock {
 public:
  DateTime Now() override;
};

// Waits `ms` milliseconds (a pause before a request is tried again).
void SleepFor(int ms);

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_CLOCK_H_
