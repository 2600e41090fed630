// The watch over the system's zone file: a switch of zones is seen, and only once an interval;
// the local conversions follow it.
#include "util/local_zone.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include "support/temp_dir.h"
#include "support/wait.h"
#include "util/time.h"

namespace km::util {
namespace {

using namespace std::chrono_literals;

class ZoneWatch : public ::testing::Test {
 protected:
  km::testing::TempDir dir;
  std::filesystem::path link = dir.path() / "localtime";
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  void write(const char* name, const std::string& text) {
    std::ofstream(dir.path() / name, std::ios::binary) << text;
  }
  // Points the link at another file, as a change of the system's zone does (a new link put in
  // place of the old one).
  void point_to(const char* name) {
    std::filesystem::remove(link);
    std::filesystem::create_symlink(dir.path() / name, link);
  }
};

TEST_F(ZoneWatch, ASwitchOfZonesIsSeenOnceAtTheNextDueLook) {
  write("Berlin", "zone of Berlin");
  write("Tokyo", "zone of Tokyo");
  point_to("Berlin");
  ZoneFileWatch watch(link, 3s);
  // The first look only takes note.
  EXPECT_FALSE(watch.changed(start));
  EXPECT_FALSE(watch.changed(start + 4s));

  point_to("Tokyo");
  // Within the interval of the last look nothing is looked at.
  EXPECT_FALSE(watch.changed(start + 5s));
  EXPECT_TRUE(watch.changed(start + 8s));
  // Seen once: the next looks find it as it was.
  EXPECT_FALSE(watch.changed(start + 12s));
  EXPECT_FALSE(watch.changed(start + 16s));
}

TEST_F(ZoneWatch, AFileReplacedInPlaceOrRemovedIsAChangeToo) {
  write("zone", "first");
  ZoneFileWatch watch(dir.path() / "zone", 0s);
  EXPECT_FALSE(watch.changed(start));
  // A plain file (no link) written anew: its size and change time differ.
  write("zone", "second, longer");
  EXPECT_TRUE(watch.changed(start + 1s));
  std::filesystem::remove(dir.path() / "zone");
  EXPECT_TRUE(watch.changed(start + 2s));
  EXPECT_FALSE(watch.changed(start + 3s));
  write("zone", "back");
  EXPECT_TRUE(watch.changed(start + 4s));
}

}  // namespace
}  // namespace km::util

namespace km::util {
namespace {

// The whole road: a conversion with TZ unset follows /etc/localtime when the system moves from
// one zone to another. The zone file is swapped in a mount namespace of a child of its own (so
// nothing outside the child sees it), which needs the rights to make one: elsewhere it skips.
TEST(SystemZone, ConversionsFollowTheSystemFromOneZoneToAnother) {
  const std::filesystem::path berlin = "/usr/share/zoneinfo/Europe/Berlin";
  const std::filesystem::path tokyo = "/usr/share/zoneinfo/Asia/Tokyo";
  if (!std::filesystem::exists(berlin) || !std::filesystem::exists(tokyo)) {
    GTEST_SKIP() << "no zone files";
  }
  km::testing::TempDir etc;
  std::filesystem::create_symlink(berlin, etc.path() / "localtime");
  // 2023-11-14 22:13:20 UTC: 23 h in Berlin, 7 h the next day in Tokyo.
  constexpr int64_t kInstant = 1'700'000'000;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0) _exit(77);
    // Private first: the bind below must not reach the system's own mounts.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    if (mount(etc.path().c_str(), "/etc", nullptr, MS_BIND, nullptr) != 0) _exit(77);
    unsetenv("TZ");
    tzset();
    auto hour = [&] {
      auto local = local_from_secs(kInstant);
      return local ? local->seconds_of_day / 3600 : -1;
    };
    if (hour() != 23) _exit(1);
    std::error_code error;
    std::filesystem::create_symlink(tokyo, etc.path() / "localtime.new", error);
    std::filesystem::rename(etc.path() / "localtime.new", etc.path() / "localtime", error);
    if (error) _exit(2);
    const bool followed = km::testing::eventually([&] { return hour() == 7; });
    _exit(followed ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for this user";
  // 1: the first zone was not in use; 3: the change was never seen.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace km::util
