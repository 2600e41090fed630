// Other devices' days as they reach this one: whatever form the share lists their names in,
// and whatever boundaries their documents were cut at.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/db_fixture.h"
#include "support/sync_devices.h"
#include "sync/pass.h"
#include "sync/sync_settings.h"

namespace km::sync {
namespace {

namespace fs = std::filesystem;
using km::testing::must;
using testing::Device;
using testing::kDaySecs;
using testing::kDayStart;
using testing::kNoon;
using testing::window_of;

using PeerDaysTest = testing::TwoDeviceSyncTest;

// A share that lists names decomposed: a peer whose name has a voiced kana is still read, and
// this device's own folder is still not taken for a peer's.
TEST_F(PeerDaysTest, ADeviceNameListedDecomposedIsTheSameDevice) {
  const std::string composed = "PC\u30AC";          // PCガ
  const std::string decomposed = "PC\u30AB\u3099";  // カ + the combining voiced sound mark
  Device kana(composed);
  kana.add_buckets();
  testing::enable_sync(kana, shared_.path());
  kana.add_event(window_of(composed), kDayStart + 4 * 3600, kDayStart + 6 * 3600,
                 R"({"app":"editor"})");
  ASSERT_EQ(must(kana.pass(kNoon)), SyncOutcome::Ran);
  fs::rename(shared_.path() / composed, shared_.path() / decomposed);

  ASSERT_EQ(must(pc1_.pass(kNoon + 60)), SyncOutcome::Ran);
  EXPECT_EQ(pc1_.seconds_in(window_of(composed), kDayStart, kDayStart + kDaySecs), 7200);
  const auto view = must(get_sync_settings(kana.db()));
  for (const auto& device : view.imported_devices) EXPECT_NE(device.device, decomposed);
}

// PC2 moves its start of day from 06:00 to 04:00 with a night's work of two hours, 03:00 to 05:00,
// across the new boundary: PC1, which holds the night whole from the older document, counts it
// once when the new day's document comes.
TEST_F(PeerDaysTest, AStartOfDayMovedIntoAPeersEventDoesNotCountItTwice) {
  pc2_.set("start_of_day", "06:00");
  pc2_.add_event(window_of("PC2"), kDayStart - 3600, kDayStart + 3600, R"({"app":"editor"})");
  ASSERT_EQ(must(pc2_.pass(kNoon)), SyncOutcome::Ran);
  ASSERT_EQ(must(pc1_.pass(kNoon + 60)), SyncOutcome::Ran);
  ASSERT_EQ(pc1_.seconds_in(window_of("PC2"), kDayStart - kDaySecs, kDayStart + kDaySecs), 7200);

  pc2_.set("start_of_day", "04:00");
  ASSERT_EQ(must(pc2_.pass(kNoon + kDaySecs + 2 * 3600)), SyncOutcome::Ran);
  ASSERT_EQ(must(pc1_.pass(kNoon + kDaySecs + 2 * 3600 + 60)), SyncOutcome::Ran);
  EXPECT_EQ(pc1_.seconds_in(window_of("PC2"), kDayStart - kDaySecs, kDayStart + kDaySecs), 7200);
}

}  // namespace
}  // namespace km::sync
