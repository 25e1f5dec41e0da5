// Shared helpers of the power cut tests: a file set over an outside file system (a power-cut disk,
// a memory one) with the fixed clock and a throwing fatal handler, a durable start, and a run cut
// at every event with a reboot after.
#ifndef ROLLBOOK_TESTS_STORE_CUT_TEST_UTIL_H_
#define ROLLBOOK_TESTS_STORE_CUT_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/power_cut_file_system.h"
#include "store/addres_file.h"
#include "store/testing/throwing_fatal_handler.h"
#include "tests/store/addres_test_util.h"

namespace rollbook::store::testing {

// A file set over `fs`, not yet open; the clock and the handler live as long as the file.
struct SetOn {
  explicit SetOn(platform::FileSystem& fs) : file(fs, clock, fatal) {}
  platform::FixedClock clock{kNoon};
  ThrowingFatalHandler fatal;
  AddresFile file;
};

// Creates a set on `fs`, lets `fill` write to it, closes it cleanly and makes it durable.
template <typename Fill>
void MakeDurableSet(platform::PowerCutFileSystem& fs, Fill&& fill) {
  SetOn set(fs);
  set.file.Create();
  ASSERT_EQ(set.file.error(), 0);
  fill(set.file);
  set.file.Close();
  fs.SyncEverything();
}

// At every event from the first until one the power outlives, with four reboot choices each: a
// fresh disk made by `start`, `run` on it with the power cut at that event, the cut and the
// reboot, then `check` on what the disk kept, given a name of the state. Stops at a failure.
template <typename Start, typename Run, typename Check>
void CutAtEveryEvent(Start&& start, Run&& run, Check&& check) {
  for (uint64_t cut = 1;; ++cut) {
    bool came = false;
    for (uint64_t seed = 0; seed < 4; ++seed) {
      platform::PowerCutFileSystem fs;
      start(fs);
      platform::FixedClock clock(kNoon);
      ThrowingFatalHandler fatal;
      fs.CutAtEvent(cut);
      run(fs, clock, fatal);
      came = !fs.powered();
      fs.Cut();
      fs.Reboot(seed);
      check(fs, clock, fatal, "cut " + std::to_string(cut) + ", seed " + std::to_string(seed));
      if (::testing::Test::HasFailure()) return;
    }
    if (!came) break;
  }
}

}  // namespace rollbook::store::testing

#endif  // ROLLBOOK_TESTS_STORE_CUT_TEST_UTIL_H_
