#include "control/recording.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "control/pause.h"
#include "control/tray_menu.h"
#include "platform/fake/tray.h"
#include "platform/fake/window.h"
#include "platform/tray.h"
#include "storage/sqlite.h"
#include "support/collector_fixture.h"

namespace km::control {
namespace {

using namespace std::chrono_literals;
using km::testing::must;

// Pause timers wait here as the system's waits do: a wait ends once its time has passed on the
// clock that stands still while the machine sleeps, looked at whenever the test lets the
// timers check (release_all).
class PauseGate {
 public:
  explicit PauseGate(const util::Clock& clock) : clock_(clock) {}
  bool sleep(std::stop_token stop, std::chrono::milliseconds d) {
    std::unique_lock lock(mutex_);
    requested_.push_back(d);
    const int64_t from = clock_.awake_ms();
    uint64_t seen = pass_;
    ++waiting_;
    cv_.notify_all();
    bool due = false;
    while (!due) {
      if (!cv_.wait(lock, stop, [&] { return pass_ != seen || closed_; }) || closed_) break;
      seen = pass_;
      due = clock_.awake_ms() - from >= d.count();
      ++answered_;
      cv_.notify_all();
    }
    --waiting_;
    cv_.notify_all();
    return due;
  }
  void wait_for_timers(int n) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(cv_.wait_for(lock, km::testing::kEventLimit, [&] { return waiting_ >= n; }))
        << "waiting " << waiting_ << " after " << requested_.size() << " waits";
  }
  // Lets every waiting timer look at the clock; returns once each has. One whose wait is over
  // may not have looked at the clock again yet: wait_for_timers tells when it waits anew.
  void release_all() {
    std::unique_lock lock(mutex_);
    const int expected = waiting_;
    answered_ = 0;
    ++pass_;
    cv_.notify_all();
    ASSERT_TRUE(
        cv_.wait_for(lock, km::testing::kEventLimit, [&] { return answered_ >= expected; }));
  }
  void close() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, km::testing::kEventLimit, [&] { return waiting_ == 0; });
  }
  std::vector<std::chrono::milliseconds> requested() {
    std::lock_guard lock(mutex_);
    return requested_;
  }

 private:
  const util::Clock& clock_;
  std::mutex mutex_;
  std::condition_variable_any cv_;
  std::vector<std::chrono::milliseconds> requested_;
  int waiting_ = 0;
  int answered_ = 0;
  uint64_t pass_ = 0;
  bool closed_ = false;
};

class RecordingTest : public km::testing::CollectorFixture {
 protected:
  void SetUp() override {
    CollectorFixture::SetUp();
    pause_sleep_ = [this](std::stop_token stop, std::chrono::milliseconds d) {
      return gate_.sleep(stop, d);
    };
    tray_icon_ = icon_;
    tray_toggle_ = toggle_;
    set("language", "en");
  }
  void TearDown() override {
    CollectorFixture::TearDown();
    gate_.close();
    std::optional<runtime::TaskHandle> collector;
    {
      std::lock_guard lock(app_state_->mutex);
      collector = std::exchange(app_state_->collector, std::nullopt);
    }
    if (collector) {
      collector->abort();
      collector->wait();
    }
    // A pause timer that resumed may have started a collector after the take above.
    ASSERT_TRUE(km::testing::eventually([&] { return input_->running() == 0; }));
  }

  struct Snapshot {
    bool recording;
    bool has_collector;
    uint64_t generation;
  };
  Snapshot state() {
    std::lock_guard lock(app_state_->mutex);
    return {app_state_->recording, app_state_->collector.has_value(), app_state_->pause_generation};
  }
  bool collector_running() {
    return km::testing::eventually([&] { return input_->running() == 1; });
  }
  bool collector_stopped() {
    return km::testing::eventually([&] { return input_->running() == 0; });
  }
  std::vector<nlohmann::json> changes() { return events_->payloads("recording-changed"); }

  // Time awake passes in steps of a minute at most, each looked at by the waiting timer (at
  // least one waits before every step).
  void pass_awake(int64_t ms) {
    while (ms > 0) {
      gate_.wait_for_timers(1);
      const int64_t step = std::min<int64_t>(ms, 60'000);
      clock_.advance_ms(step);
      gate_.release_all();
      ms -= step;
    }
  }

  PauseGate gate_{clock_};
  std::shared_ptr<platform::fake::FakeTrayIcon> icon_ =
      std::make_shared<platform::fake::FakeTrayIcon>();
  std::shared_ptr<platform::fake::FakeTrayToggleItem> toggle_ =
      std::make_shared<platform::fake::FakeTrayToggleItem>();
};

TEST_F(RecordingTest, SwitchingOnTwiceStartsOneCollector) {
  must(set_recording_state(control(), true));
  must(set_recording_state(control(), true));
  EXPECT_TRUE(collector_running());
  EXPECT_EQ(input_->starts(), 1);
  auto s = state();
  EXPECT_TRUE(s.recording);
  EXPECT_TRUE(s.has_collector);
  EXPECT_EQ(s.generation, 2u);
  EXPECT_EQ(setting("recording_enabled"), "true");
  EXPECT_EQ(changes(), (std::vector<nlohmann::json>{true, true}));
  EXPECT_EQ(icon_->recording_image(), true);
  EXPECT_EQ(toggle_->text(),
            platform::tray_item_label(platform::TrayItem::Toggle, util::Lang::En, true));
  EXPECT_TRUE(is_recording(control()));
}

TEST_F(RecordingTest, SwitchingOffStopsTheCollector) {
  must(set_recording_state(control(), true));
  ASSERT_TRUE(collector_running());
  must(set_recording_state(control(), false));
  EXPECT_TRUE(collector_stopped());
  auto s = state();
  EXPECT_FALSE(s.recording);
  EXPECT_FALSE(s.has_collector);
  EXPECT_EQ(setting("recording_enabled"), "false");
  EXPECT_EQ(icon_->recording_image(), false);
  EXPECT_EQ(toggle_->text(),
            platform::tray_item_label(platform::TrayItem::Toggle, util::Lang::En, false));
  EXPECT_FALSE(is_recording(control()));
}

TEST_F(RecordingTest, AFailedWriteChangesNothingButTheGeneration) {
  {
    auto guard = db_->lock();
    must(guard->run("DROP TABLE settings"));
  }
  auto result = set_recording_state(control(), true);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::Db);
  auto s = state();
  EXPECT_FALSE(s.recording);
  EXPECT_FALSE(s.has_collector);
  EXPECT_EQ(s.generation, 1u);
  EXPECT_TRUE(changes().empty());
  EXPECT_EQ(icon_->recording_image(), std::nullopt);
  EXPECT_EQ(input_->starts(), 0);
}

TEST_F(RecordingTest, ACollectorWithoutInputCountingKeepsRecording) {
  input_->fail_starts("no RECORD extension");
  must(set_recording_state(control(), true));
  ASSERT_TRUE(km::testing::eventually([&] { return input_->starts() == 1; }));
  EXPECT_TRUE(state().recording);
  EXPECT_TRUE(state().has_collector) << "windows and away time are recorded without input counts";
  input_->fail_starts("");
  must(set_recording_state(control(), true));
  EXPECT_EQ(input_->starts(), 1) << "the running collector is kept: it tries again by itself";
}

// Another program holds the database while recording: the tray's tooltip says so until the
// writes succeed again.
TEST_F(RecordingTest, TheTrayTooltipTellsWhileRecordingFails) {
  set("collect_interval", "1");
  std::string path;
  {
    auto guard = db_->lock();
    path = guard.conn().file_name();
    sqlite3_busy_timeout(guard.conn().handle(), 20);
  }
  auto other = must(sqlite::Connection::open(path));
  must(set_recording_state(control(), true));
  // The collector's start shows the tooltip as it is: what the tooltip holds besides the fault
  // is known before the database fails.
  ASSERT_TRUE(km::testing::eventually([&] { return icon_->tooltip() == "Kestrowmark"; }));
  must(other.execute("BEGIN EXCLUSIVE"));
  const std::string failing = platform::tray_tooltip(util::Lang::En, std::nullopt,
                                                     platform::RecordingFault::DatabaseLocked);
  EXPECT_TRUE(km::testing::eventually([&] { return icon_->tooltip() == failing; }))
      << icon_->tooltip().value_or("(none)");
  must(other.execute("COMMIT"));
  EXPECT_TRUE(km::testing::eventually([&] { return icon_->tooltip() == "Kestrowmark"; }));
}

TEST_F(RecordingTest, APauseResumesWhenItsTimeIsUp) {
  must(set_recording_state(control(), true));
  ASSERT_TRUE(collector_running());
  pause_recording(shared_control(), 150);
  EXPECT_FALSE(state().recording);
  EXPECT_TRUE(collector_stopped());
  gate_.wait_for_timers(1);
  pass_awake(149'000);
  EXPECT_FALSE(state().recording);
  pass_awake(1'000);
  ASSERT_TRUE(km::testing::eventually([&] { return state().recording; }));
  EXPECT_EQ(gate_.requested(), (std::vector<std::chrono::milliseconds>{60s, 60s, 30s}))
      << "the end is looked at once a minute";
  EXPECT_TRUE(collector_running());
  EXPECT_EQ(setting("recording_enabled"), "true");
  EXPECT_EQ(changes(), (std::vector<nlohmann::json>{true, false, true}));
}

// The machine sleeps through the end of a pause ("Pause for 15 min" and a 16-minute sleep;
// "Pause until tomorrow" and the lid closed overnight): the pause ends at its time of the
// wall clock, within a minute awake after the wake-up, not once the rest of it has passed awake.
TEST_F(RecordingTest, APauseThatASleepOutlastsEndsAfterTheWakeUp) {
  struct Case {
    int64_t pause_secs;
    int64_t awake_ms;  // before the lid is closed
    int64_t asleep_ms;
  } cases[] = {{900, 10'000, 16 * 60'000}, {80'000, 3 * 3600'000, 20 * 3600'000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pause_secs);
    must(set_recording_state(control(), true));
    pause_recording(shared_control(), c.pause_secs);
    gate_.wait_for_timers(1);
    pass_awake(c.awake_ms);
    gate_.wait_for_timers(1);                      // back in its wait before the lid closes
    clock_.set_ms(clock_.now_ms() + c.asleep_ms);  // the wall clock alone goes on
    EXPECT_FALSE(state().recording);
    pass_awake(60'000);
    // The timer is done once it has started the collector too.
    ASSERT_TRUE(km::testing::eventually([&] {
      auto now = state();
      return now.recording && now.has_collector;
    }));
  }
}

TEST_F(RecordingTest, AStalePauseDoesNothing) {
  must(set_recording_state(control(), true));
  pause_recording(shared_control(), 60);
  gate_.wait_for_timers(1);
  must(set_recording_state(control(), true));
  must(set_recording_state(control(), false));
  pass_awake(60'000);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(state().recording);
  EXPECT_EQ(setting("recording_enabled"), "false");
  EXPECT_EQ(changes().back(), false);
}

TEST_F(RecordingTest, APauseWhileOffNeverSwitchesOn) {
  pause_recording(shared_control(), 0);
  pause_recording(shared_control(), -5);
  gate_.wait_for_timers(2);
  EXPECT_EQ(gate_.requested(), (std::vector<std::chrono::milliseconds>{1s, 1s}))
      << "zero and negative pauses wait one second";
  pass_awake(1'000);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(state().recording);
  EXPECT_EQ(changes(), (std::vector<nlohmann::json>{false, false}));
  EXPECT_EQ(input_->starts(), 0);
}

TEST_F(RecordingTest, ConcurrentSwitchesLeaveTheCollectorMatchingTheFlag) {
  for (int round = 0; round < 50; ++round) {
    std::thread on([&] { (void)set_recording_state(control(), true); });
    std::thread off([&] { (void)set_recording_state(control(), false); });
    on.join();
    off.join();
    auto s = state();
    ASSERT_EQ(s.recording, s.has_collector) << "round " << round;
    ASSERT_EQ(setting("recording_enabled"), s.recording ? "true" : "false");
  }
}

TEST_F(RecordingTest, TrayMenuItemsSwitchPauseAndQuit) {
  auto exit = std::make_shared<platform::fake::FakeExitRequest>();
  exit_ = exit;
  on_tray_menu_event(shared_control(), "toggle", clock_);
  EXPECT_TRUE(state().recording);
  EXPECT_TRUE(collector_running());
  on_tray_menu_event(shared_control(), "toggle", clock_);
  EXPECT_FALSE(state().recording);
  EXPECT_TRUE(collector_stopped());

  // 05:46:40 UTC with the day starting at 04:00: the next start is 22:13:20 away. A second
  // before it, the timer waits the last second.
  set("start_of_day", "04:00");
  on_tray_menu_event(shared_control(), "pause_today", clock_);
  gate_.wait_for_timers(1);
  pass_awake(60'000);
  gate_.wait_for_timers(1);
  clock_.set_ms(clock_.now_ms() + 79'879'000);  // asleep
  pass_awake(60'000);
  gate_.wait_for_timers(1);
  EXPECT_EQ(gate_.requested(), (std::vector<std::chrono::milliseconds>{60s, 60s, 1s}))
      << "a second before the day starts, the last second is waited for";
  on_tray_menu_event(shared_control(), "pause60", clock_);
  gate_.wait_for_timers(2);
  EXPECT_EQ(gate_.requested().back(), 60s);

  on_tray_menu_event(shared_control(), "nothing", clock_);
  EXPECT_TRUE(exit->codes().empty());
  on_tray_menu_event(shared_control(), "quit", clock_);
  EXPECT_EQ(exit->codes(), std::vector<int>{0});
}

}  // namespace
}  // namespace km::control
