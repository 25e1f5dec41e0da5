#include "platform/bell_limiter.h"

#include <gtest/gtest.h>

namespace rollbook::platform {
namespace {

TEST(BellLimiter, AtMostOneRingPerInterval) {
  struct Ring {
    int64_t at_ms;
    bool sounds;
  };
  constexpr Ring kRings[] = {
      {1000, true},  {1001, false}, {1099, false},  // a burst: one ring
      {1100, true},                                 // the interval after the last ring
      {1150, false}, {1250, true},  {5000, true},
  };
  BellLimiter bell;
  for (const auto& ring : kRings) EXPECT_EQ(bell.Allow(ring.at_ms), ring.sounds) << ring.at_ms;
}

TEST(BellLimiter, FirstRingAlwaysSounds) {
  BellLimiter bell;
  EXPECT_TRUE(bell.Allow(0));
}

}  // namespace
}  // namespace rollbook::platform
