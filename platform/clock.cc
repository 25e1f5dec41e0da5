/*
 * Takes the local date and time from one reading of the system clock, and pauses the calling
 * thread for a number of milliseconds.
 */
#include "platform/clock.h"

#include <sys/time.h>

#include <cerrno>
#include <ctime>

namespace rollbook::platform {

DateTime SystemClock::Now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm local{};
  time_t seconds = tv.tv_sec;
  localtime_r(&seconds, &local);
  DateTime now;
  now.year = local.tm_year + 1900;
  now.month = local.tm_mon + 1;
  now.day = local.tm_mday;
  now.hour = local.tm_hour;
  now.minute = local.tm_min;
  now.second = local.tm_sec;
  now.hundredths = static_cast<int>(tv.tv_usec / 10000);
  return now;
}

void SleepFor(int ms) {
  if (ms <= 0) return;
  timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  // A signal ends nanosleep early with the unslept time left in `t`, so each repeat waits only for
  // the remainder.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace rollbook::platform
