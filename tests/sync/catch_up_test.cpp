// Days a pass did not publish completely reach the others with the next pass that can write.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/db_fixture.h"
#include "support/log_capture.h"
#include "support/sync_devices.h"
#include "sync/folder.h"
#include "sync/pass.h"

namespace km::sync {
namespace {

namespace fs = std::filesystem;
using km::testing::must;
using testing::kDaySecs;
using testing::kDayStart;
using testing::kNoon;
using testing::window_of;

// The logical day `days` after 2025-03-09 (start of day 04:00, UTC).
int64_t day_at(int days) { return kDayStart + days * kDaySecs; }

using CatchUpTest = testing::TwoDeviceSyncTest;

// PC1 works three minutes past its last pass on a Friday and is off over the weekend: Monday's
// pass publishes Friday again with those minutes.
TEST_F(CatchUpTest, TheLastMinutesBeforeAWeekendReachThePeers) {
  const std::string window = window_of("PC1");
  pc1_.add_event(window, day_at(-3) + 4 * 3600, day_at(-3) + 9 * 3600, R"({"app":"editor"})");
  ASSERT_EQ(must(pc1_.pass(day_at(-3) + 9 * 3600)), SyncOutcome::Ran);
  pc1_.add_event(window, day_at(-3) + 9 * 3600, day_at(-3) + 9 * 3600 + 180, R"({"app":"mail"})");

  km::testing::LogCapture logs;
  ASSERT_EQ(must(pc1_.pass(kNoon)), SyncOutcome::Ran);
  EXPECT_TRUE(logs.contains("sync: publishing the days since 2025-03-06"));
  // Saturday had no records: there is nothing to publish of it.
  EXPECT_FALSE(fs::exists(shared_.path() / "PC1/2025-03-07.json"));
  ASSERT_EQ(must(pc2_.pass(kNoon + 60)), SyncOutcome::Ran);
  EXPECT_EQ(pc2_.seconds_in(window, day_at(-3), day_at(-2)), 5 * 3600 + 180);
}

// The folder cannot be reached for two days (an unmounted share): the day neither pass could
// publish, and which is no longer yesterday when the folder is back, still reaches the peers.
TEST_F(CatchUpTest, ADayTheFolderWasAwayForReachesThePeersWhenItIsBack) {
  const std::string window = window_of("PC1");
  ASSERT_EQ(must(pc1_.pass(day_at(-3) + 3600)), SyncOutcome::Ran);
  const fs::path away = shared_.path().string() + "-away";
  fs::rename(shared_.path(), away);
  for (int day : {-2, -1}) {
    pc1_.add_event(window, day_at(day) + 3600, day_at(day) + 4 * 3600, R"({"app":"editor"})");
    EXPECT_EQ(must(pc1_.pass(day_at(day) + 5 * 3600)), SyncOutcome::FolderMissing);
  }
  fs::rename(away, shared_.path());
  ASSERT_EQ(must(pc1_.pass(kNoon)), SyncOutcome::Ran);
  ASSERT_EQ(must(pc2_.pass(kNoon + 60)), SyncOutcome::Ran);
  EXPECT_EQ(pc2_.seconds_in(window, day_at(-2), day_at(-1)), 10800);
  EXPECT_EQ(pc2_.seconds_in(window, day_at(-1), day_at(0)), 10800);
}

// Sync was off for forty days of work: the passes after it publish them a month at a time, the
// oldest first, until none is left.
TEST_F(CatchUpTest, ALongGapIsPublishedOverSeveralPasses) {
  const std::string window = window_of("PC1");
  ASSERT_EQ(must(pc1_.pass(day_at(-40) - 3600)), SyncOutcome::Ran);
  for (int day = -40; day < 0; ++day) {
    pc1_.add_event(window, day_at(day) + 3600, day_at(day) + 7200, R"({"app":"editor"})");
  }
  const auto published = [&] {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(shared_.path() / "PC1")) {
      if (is_day_key(entry.path().stem().string())) ++count;
    }
    return count;
  };
  ASSERT_EQ(must(pc1_.pass(kNoon)), SyncOutcome::Ran);
  // The two days of the first pass, then of the month after them the thirty with records (the
  // first has none), yesterday and today.
  EXPECT_EQ(published(), 2 + 30 + 2);
  EXPECT_TRUE(fs::exists(shared_.path() / "PC1/2025-01-28.json"));
  EXPECT_FALSE(fs::exists(shared_.path() / "PC1/2025-02-28.json"));
  ASSERT_EQ(must(pc1_.pass(kNoon + 60)), SyncOutcome::Ran);
  EXPECT_EQ(published(), 2 + 40 + 1);
  ASSERT_EQ(must(pc2_.pass(kNoon + 120)), SyncOutcome::Ran);
  EXPECT_EQ(pc2_.seconds_in(window, day_at(-40), day_at(0)), 40 * 3600);
}

}  // namespace
}  // namespace km::sync
