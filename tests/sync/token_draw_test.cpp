// The installation token is drawn from the kernel's random source inside the first sync pass,
// with the database held.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>

#include "support/db_fixture.h"
#include "support/sync_devices.h"
#include "sync/pass.h"
#include "util/random_hex.h"

namespace km::sync {
namespace {

using km::testing::must;
using testing::Device;
using testing::kNoon;

// The kernel's random source fails for good (a sandbox that refuses the call): the first pass of
// a new installation fails with the reason instead of drawing the token for ever with the
// database held.
TEST(TokenDrawTest, ARandomSourceThatFailsForGoodEndsThePassWithItsReason) {
  km::testing::ScopedTimeZone utc{"UTC"};
  km::testing::TempDir shared;
  Device pc1("PC1");
  pc1.add_buckets();
  testing::enable_sync(pc1, shared.path());
  util::set_random_source([](void*, size_t) -> ssize_t {
    errno = ENOSYS;
    return -1;
  });
  auto pass = std::async(std::launch::async, [&] { return pc1.pass(kNoon); });
  // Only a bound that turns a hang into a failure; the pass normally ends at once.
  const bool ended = pass.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  util::set_random_source({});
  ASSERT_TRUE(ended) << "the token's draw did not give up";
  auto outcome = pass.get();
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().detail.find("random source"), std::string::npos);
  EXPECT_FALSE(pc1.get("device_token"));
  // The database is free again, and the next draw works.
  EXPECT_EQ(must(pc1.pass(kNoon + 60)), SyncOutcome::Ran);
}

}  // namespace
}  // namespace km::sync
