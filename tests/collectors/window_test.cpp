#include "collectors/window.h"

#include <gtest/gtest.h>

#include <limits>

namespace km::collectors {
namespace {

TEST(Away, ComparesIdleTimeWithTheSaturatedThreshold) {
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  struct Case {
    uint32_t idle_ms;
    uint32_t afk_timeout;
    bool away;
  } cases[] = {
      {0, 0, true},  // a timeout of 0 makes every sample away
      {179'999, 180, false},
      {180'000, 180, true},
      {4'294'967'000, 4'294'967, true},  // the largest timeout that does not saturate
      {4'294'966'999, 4'294'967, false},
      {1'000, 4'294'968, false},  // 4294968000 ms would wrap to 704 ms without saturation
      {kMax - 1, 4'294'968, false},
      {kMax, 4'294'968, true},
      {kMax, kMax, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.idle_ms << " ms idle, timeout " << c.afk_timeout);
    EXPECT_EQ(is_away(c.idle_ms, c.afk_timeout), c.away);
  }
  EXPECT_EQ(away_threshold_ms(4'294'968), kMax);
}

}  // namespace
}  // namespace km::collectors
