// A scheduled run's notification reaching a real notification daemon (dunst) on the test's own
// session bus, through the libnotify implementation.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/gen_state.h"
#include "platform/linux/libnotify_notifications.h"
#include "reports/scheduler.h"
#include "support/app_fixture.h"
#include "support/command_output.h"
#include "util/time.h"

namespace km::reports {
namespace {

std::string run(const std::string& command) { return km::testing::command_output(command); }

// Polls until the predicate holds; a generous bound, not a timing assumption.
template <class Predicate>
bool eventually(Predicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class NotificationDaemon : public km::testing::AppTest {
 protected:
  void SetUp() override {
    if (getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr || getenv("DISPLAY") == nullptr) {
      GTEST_SKIP() << "needs the session bus and display of tests/run-x11";
    }
    AppTest::SetUp();
    daemon_ = fork();
    if (daemon_ == 0) {
      execlp("dunst", "dunst", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(daemon_, 0);
    ASSERT_TRUE(eventually([] {
      return run("dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                 "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
                 "string:org.freedesktop.Notifications 2>/dev/null")
                 .find("boolean true") != std::string::npos;
    })) << "dunst did not take the notification service";
  }
  void TearDown() override {
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
    }
  }
  pid_t daemon_ = -1;
};

TEST_F(NotificationDaemon, AScheduledRunIsToldOnTheDesktop) {
  const SchedulerContext context{app_.get(), db_, std::make_shared<app::GenState>()};
  set("language", "en");
  set("schedule", "09:00");
  km::testing::ScopedTimeZone zone("UTC");
  util::ManualClock clock(util::local_to_epoch({2026, 3, 15}, 9 * 3600).value() * 1000);
  SchedulerHooks hooks;
  hooks.clock = &clock;
  hooks.notifications = platform::linux_os::make_libnotify_notifications("Kestrowmark");
  hooks.run_report = [](const app::App&, const std::string& date) -> Result<storage::DailyReport> {
    return storage::DailyReport{date, "# r", "m", 0};
  };
  EXPECT_EQ(run_scheduler_pass(context, hooks), PassOutcome::Ran);

  // Closing moves what is shown into the daemon's history, which it reports as JSON.
  EXPECT_TRUE(eventually([] {
    run("dunstctl close-all");
    const std::string history = run("dunstctl history");
    return history.find("\"Kestrowmark\"") != std::string::npos &&
           history.find("\"Daily report generated\"") != std::string::npos;
  }));
}

}  // namespace
}  // namespace km::reports
