// When the logical days move (another time zone, another start of day), the days this device
// published under the old bounds are published again under the new ones, so that every record
// stays in some document.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/db_fixture.h"
#include "support/sync_devices.h"
#include "sync/pass.h"

namespace km::sync {
namespace {

using km::testing::must;
using testing::window_of;

constexpr int64_t kHour = 3600;
constexpr int64_t kFeb6 = 1738800000;  // 2025-02-06T00:00:00Z, far from any clock change

int64_t utc_midnight(int day_of_february) { return kFeb6 + (day_of_february - 6) * 86400; }

struct Move {
  const char* name;
  const char* zone_before;
  int64_t offset_before;  // hours east of UTC, in February
  const char* start_before;
  const char* zone_after;
  int64_t offset_after;
  const char* start_after;
};

using TwoDeviceSyncMovedDaysTest = testing::TwoDeviceSyncTest;

class MovedDaysTest : public testing::TwoDeviceSyncTest,
                      public ::testing::WithParamInterface<Move> {};

// PC1 works from 05:00 to 06:00 every morning and syncs at noon, from 6 to 10 February, and so
// does PC2; on the 11th PC1's days have moved. PC2, and PC3 joining then, hold every morning,
// each once.
TEST_P(MovedDaysTest, EveryMorningStaysInSomeDocument) {
  const Move& move = GetParam();
  const std::string window = window_of("PC1");
  {
    km::testing::ScopedTimeZone zone(move.zone_before);
    pc1_.set("start_of_day", move.start_before);
    for (int day = 6; day <= 10; ++day) {
      const int64_t local_midnight = utc_midnight(day) - move.offset_before * kHour;
      pc1_.add_event(window, local_midnight + 5 * kHour, local_midnight + 6 * kHour,
                     R"({"app":"editor","title":"morning"})");
      ASSERT_EQ(must(pc1_.pass(local_midnight + 12 * kHour)), SyncOutcome::Ran);
      ASSERT_EQ(must(pc2_.pass(local_midnight + 12 * kHour + 60)), SyncOutcome::Ran);
    }
  }
  km::testing::ScopedTimeZone zone(move.zone_after);
  pc1_.set("start_of_day", move.start_after);
  const int64_t noon_after = utc_midnight(11) + (12 - move.offset_after) * kHour;
  ASSERT_EQ(must(pc1_.pass(noon_after)), SyncOutcome::Ran);

  testing::Device pc3("PC3");
  pc3.add_buckets();
  testing::enable_sync(pc3, shared_.path());
  for (testing::Device* peer : {&pc2_, &pc3}) {
    SCOPED_TRACE(peer->name());
    ASSERT_EQ(must(peer->pass(noon_after + 60)), SyncOutcome::Ran);
    EXPECT_EQ(peer->seconds_in(window, utc_midnight(1), utc_midnight(20)), 5 * kHour);
  }
  EXPECT_EQ(pc3.count("SELECT COUNT(*) FROM events WHERE bucket_id = '" + window + "'"), 5);
}

// Forty published days move: one pass writes a month of them again, the next the rest, though
// nothing else changed in between.
TEST_F(TwoDeviceSyncMovedDaysTest, ManyMovedDaysArePublishedOverSeveralPasses) {
  const std::string window = window_of("PC1");
  for (int day = 0; day < 40; ++day) {
    const int64_t midnight = utc_midnight(6) + day * 86400;
    pc1_.add_event(window, midnight + 5 * kHour, midnight + 6 * kHour, R"({"app":"editor"})");
    ASSERT_EQ(must(pc1_.pass(midnight + 12 * kHour)), SyncOutcome::Ran);
  }
  pc1_.set("start_of_day", "07:00");
  const int64_t now = utc_midnight(6) + 40 * 86400 + 12 * kHour;
  ASSERT_EQ(must(pc1_.pass(now)), SyncOutcome::Ran);
  EXPECT_NE(pc1_.get("sync_dirty_days"), "[]");
  ASSERT_EQ(must(pc1_.pass(now + 60)), SyncOutcome::Ran);
  EXPECT_EQ(pc1_.get("sync_dirty_days"), "[]");

  ASSERT_EQ(must(pc2_.pass(now + 120)), SyncOutcome::Ran);
  EXPECT_EQ(pc2_.seconds_in(window, utc_midnight(1), now), 40 * kHour);
  EXPECT_EQ(pc2_.count("SELECT COUNT(*) FROM events WHERE bucket_id = '" + window + "'"), 40);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, MovedDaysTest,
    ::testing::Values(
        Move{"BerlinToNewYork", "Europe/Berlin", 1, "04:00", "America/New_York", -5, "04:00"},
        Move{"NewYorkToBerlin", "America/New_York", -5, "04:00", "Europe/Berlin", 1, "04:00"},
        Move{"LaterStartOfDay", "UTC", 0, "04:00", "UTC", 0, "07:00"},
        Move{"EarlierStartOfDay", "UTC", 0, "07:00", "UTC", 0, "02:00"}),
    [](const ::testing::TestParamInfo<Move>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace km::sync
