#include "control/recording.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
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

// Pause timers wait here as the system's waits do, looked at whenever the test lets the timers
// check (release_all): a wait for a length of time is over once that much has passed on the
// clock of the time since boot (asleep too), a wait on the wall clock once that clock shows its
// end.
class PauseGate {
 public:
  enum class Measure { Elapsed, Wall };
  struct Wait {
    Measure measure;
    std::chrono::milliseconds length;
    bool operator==(const Wait&) const = default;
  };

  explicit PauseGate(const util::Clock& clock) : clock_(clock) {}
  bool sleep(std::stop_token stop, std::chrono::milliseconds d, Measure measure) {
    std::unique_lock lock(mutex_);
    requested_.push_back({measure, d});
    auto now = [&] { return measure == Measure::Elapsed ? clock_.steady_ms() : clock_.now_ms(); };
    const int64_t from = now();
    uint64_t seen = pass_;
    ++waiting_;
    cv_.notify_all();
    bool due = false;
    while (!due) {
      if (!cv_.wait(lock, stop, [&] { return pass_ != seen; })) break;
      seen = pass_;
      due = now() - from >= d.count();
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
  std::vector<Wait> requested() {
    std::lock_guard lock(mutex_);
    return requested_;
  }

 private:
  const util::Clock& clock_;
  std::mutex mutex_;
  std::condition_variable_any cv_;
  std::vector<Wait> requested_;
  int waiting_ = 0;
  int answered_ = 0;
  uint64_t pass_ = 0;
};

using Measure = PauseGate::Measure;
constexpr PauseGate::Wait elapsed(std::chrono::milliseconds d) { return {Measure::Elapsed, d}; }
constexpr PauseGate::Wait wall(std::chrono::milliseconds d) { return {Measure::Wall, d}; }

class RecordingTest : public km::testing::CollectorFixture {
 protected:
  void SetUp() override {
    CollectorFixture::SetUp();
    pause_sleep_ = [this](std::stop_token stop, std::chrono::milliseconds d) {
      return gate_.sleep(stop, d, Measure::Elapsed);
    };
    pause_wall_sleep_ = [this](std::stop_token stop, std::chrono::milliseconds d) {
      return gate_.sleep(stop, d, Measure::Wall);
    };
    tray_icon_ = icon_;
    tray_toggle_ = toggle_;
    set("language", "en");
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

  // The machine sleeps; its timers look at the clocks when it wakes.
  void suspend(int64_t ms) {
    gate_.wait_for_timers(1);
    clock_.suspend_ms(ms);
    gate_.release_all();
  }
  // The wall clock is set (by time synchronisation or the user); a timer of the wall clock
  // looks at it then.
  void step_wall_clock(int64_t ms) {
    gate_.wait_for_timers(1);
    clock_.set_ms(clock_.now_ms() + ms);
    gate_.release_all();
  }
  // A connection of another program to the database, which the collector gives up waiting for
  // sooner than the product's 5 s; the collector ticks each second.
  sqlite::Connection another_program() {
    set("collect_interval", "1");
    std::string path;
    {
      auto guard = db_->lock();
      path = guard.conn().file_name();
      sqlite3_busy_timeout(guard.conn().handle(), 20);
    }
    return must(sqlite::Connection::open(path));
  }
  // The timer is done once it has started the collector too.
  bool resumed() {
    return km::testing::eventually([&] {
      auto now = state();
      return now.recording && now.has_collector;
    });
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
  auto other = another_program();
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

// Another program holds the database while recording is switched off and straight back on (the
// switch's own writes go through between two of its holds). The run switched off is still in
// its last round when the new run finds the database locked; it ends only then, and leaves the
// new run's fault told until the new run's writes succeed.
TEST_F(RecordingTest, ARunSwitchedOffLeavesTheNewerRunsFaultTold) {
  auto other = another_program();
  // Ticks follow each other quickly. Once asked to, the next sleep (the old run's) is held until
  // the test lets it go; the sleeps begun meanwhile are the new run's, each after a tick of its
  // own.
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool hold = false;
    bool held = false;
    bool released = false;
    int sleeps_while_held = 0;
  };
  auto gate = std::make_shared<Gate>();
  collector_sleep_ = [gate](std::stop_token stop, std::chrono::milliseconds) {
    {
      std::unique_lock lock(gate->mutex);
      if (gate->hold && !gate->held) {
        gate->held = true;
        gate->cv.wait(lock, [&] { return gate->released; });
        return !stop.stop_requested();
      }
      if (gate->held) ++gate->sleeps_while_held;
    }
    return runtime::sleep_for(stop, std::chrono::milliseconds(5));
  };
  const auto release = [gate] {
    std::lock_guard lock(gate->mutex);
    gate->released = true;
    gate->cv.notify_all();
  };
  struct ReleaseAtEnd {
    std::function<void()> release;
    ~ReleaseAtEnd() { release(); }
  } release_at_end{release};
  const auto at_gate = [gate] {
    std::lock_guard lock(gate->mutex);
    return gate->held ? std::optional(gate->sleeps_while_held) : std::nullopt;
  };
  const auto fault = [&] {
    std::lock_guard lock(app_state_->mutex);
    return app_state_->fault;
  };
  const std::string failing = platform::tray_tooltip(util::Lang::En, std::nullopt,
                                                     platform::RecordingFault::DatabaseLocked);

  must(set_recording_state(control(), true));
  ASSERT_TRUE(km::testing::eventually([&] { return icon_->tooltip() == "Kestrowmark"; }));
  runtime::TaskHandle old_run;
  {
    std::lock_guard lock(app_state_->mutex);
    old_run = *app_state_->collector;
  }
  must(other.execute("BEGIN EXCLUSIVE"));
  ASSERT_TRUE(km::testing::eventually([&] { return icon_->tooltip() == failing; }));
  {
    std::lock_guard lock(gate->mutex);
    gate->hold = true;
  }
  ASSERT_TRUE(km::testing::eventually([&] { return at_gate().has_value(); }));
  must(other.execute("COMMIT"));
  must(set_recording_state(control(), false));
  must(set_recording_state(control(), true));
  // The new run has started and ticked once on the free database.
  ASSERT_TRUE(km::testing::eventually([&] { return *at_gate() >= 1; }));
  must(other.execute("BEGIN EXCLUSIVE"));
  const int seen = *at_gate();
  ASSERT_TRUE(km::testing::eventually([&] { return *at_gate() >= seen + 2; }))
      << "the new run ticks against the locked database";
  release();
  ASSERT_TRUE(old_run.wait_for(km::testing::kEventLimit));

  EXPECT_EQ(fault(), platform::RecordingFault::DatabaseLocked);
  EXPECT_EQ(icon_->tooltip(), failing);
  auto told = events_->payloads(collectors::kRecordingFaultEvent);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back()["reason"], "database_locked");

  must(other.execute("COMMIT"));
  EXPECT_TRUE(km::testing::eventually([&] { return icon_->tooltip() == "Kestrowmark"; }));
  EXPECT_EQ(fault(), std::nullopt);
}

TEST_F(RecordingTest, APauseResumesWhenItsTimeIsUp) {
  must(set_recording_state(control(), true));
  ASSERT_TRUE(collector_running());
  pause_recording(shared_control(), PauseEnd{.seconds = 150});
  EXPECT_FALSE(state().recording);
  EXPECT_TRUE(collector_stopped());
  gate_.wait_for_timers(1);
  pass_awake(149'000);
  EXPECT_FALSE(state().recording);
  pass_awake(1'000);
  ASSERT_TRUE(km::testing::eventually([&] { return state().recording; }));
  EXPECT_EQ(gate_.requested(), std::vector{elapsed(150s)});
  EXPECT_TRUE(collector_running());
  EXPECT_EQ(setting("recording_enabled"), "true");
  EXPECT_EQ(changes(), (std::vector<nlohmann::json>{true, false, true}));
}

// "Pause for 15 min" while the wall clock is set an hour back or forth (by time synchronisation
// or the user): the pause lasts its quarter of an hour of real time all the same.
TEST_F(RecordingTest, APauseForALengthOfTimeLastsItWhateverTheWallClockDoes) {
  for (int64_t step_ms : {-3600'000, 3600'000}) {
    SCOPED_TRACE(step_ms);
    must(set_recording_state(control(), true));
    pause_recording(shared_control(), PauseEnd{.seconds = 900});
    pass_awake(60'000);
    step_wall_clock(step_ms);
    pass_awake(839'000);
    EXPECT_FALSE(state().recording) << "a second before the quarter of an hour is over";
    pass_awake(1'000);
    ASSERT_TRUE(resumed());
  }
}

// The machine sleeps through the end of a pause ("Pause for 15 min" and a 16-minute sleep;
// "Pause until tomorrow" and the lid closed overnight): the pause is over at the wake-up, not
// once the rest of it has passed awake.
TEST_F(RecordingTest, APauseThatASleepOutlastsEndsAtTheWakeUp) {
  struct Case {
    PauseEnd end;      // from the case's start
    int64_t awake_ms;  // before the lid is closed
    int64_t asleep_ms;
  } cases[] = {
      {{.kind = PauseEnd::Kind::Elapsed, .seconds = 900}, 10'000, 16 * 60'000},
      {{.kind = PauseEnd::Kind::WallClock, .at_ms = 80'000'000}, 3 * 3600'000, 20 * 3600'000},
  };
  for (auto c : cases) {
    SCOPED_TRACE(static_cast<int>(c.end.kind));
    c.end.at_ms += clock_.now_ms();
    must(set_recording_state(control(), true));
    pause_recording(shared_control(), c.end);
    pass_awake(c.awake_ms);
    suspend(c.asleep_ms);
    ASSERT_TRUE(resumed());
  }
}

// "Pause until tomorrow" is over when the wall clock shows the start of the day: a clock set an
// hour back makes it an hour longer.
TEST_F(RecordingTest, APauseUntilATimeOfTheDayEndsWhenTheWallClockShowsIt) {
  must(set_recording_state(control(), true));
  pause_recording(shared_control(), PauseEnd{.kind = PauseEnd::Kind::WallClock,
                                             .at_ms = clock_.now_ms() + 2 * 3600'000});
  pass_awake(3600'000);
  step_wall_clock(-3600'000);
  pass_awake(3600'000);
  EXPECT_FALSE(state().recording);
  pass_awake(3600'000 - 1'000);
  EXPECT_FALSE(state().recording);
  pass_awake(1'000);
  ASSERT_TRUE(resumed());
  for (auto wait : gate_.requested()) EXPECT_EQ(wait, wall(60s));
}

// The pause timers as the program runs them, on the system's clocks and timers.
class RealPauseTimerTest : public RecordingTest {
 protected:
  void SetUp() override {
    RecordingTest::SetUp();
    timing_.clock = &util::system_clock();
    pause_sleep_ = runtime::sleep_for_elapsed_time;
    pause_wall_sleep_ = runtime::sleep_for_wall_time;
  }
};

TEST_F(RealPauseTimerTest, BothKindsOfPauseEndOnTheSystemsTimers) {
  for (auto kind : {PauseEnd::Kind::Elapsed, PauseEnd::Kind::WallClock}) {
    SCOPED_TRACE(static_cast<int>(kind));
    must(set_recording_state(control(), true));
    pause_recording(
        shared_control(),
        PauseEnd{.kind = kind, .seconds = 1, .at_ms = util::system_clock().now_ms() + 1'000});
    EXPECT_FALSE(is_recording(control()));
    ASSERT_TRUE(resumed());
  }
}

TEST_F(RecordingTest, AStalePauseDoesNothing) {
  must(set_recording_state(control(), true));
  pause_recording(shared_control(), PauseEnd{.seconds = 60});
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
  pause_recording(shared_control(), PauseEnd{.seconds = 0});
  pause_recording(shared_control(), PauseEnd{.seconds = -5});
  gate_.wait_for_timers(2);
  EXPECT_EQ(gate_.requested(), (std::vector{elapsed(1s), elapsed(1s)}))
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

  // 05:46:40 UTC with the day starting at 04:00: the next start is 22:13:20 away on the wall
  // clock, which is looked at once a minute. A second before it, the last second is waited for.
  set("start_of_day", "04:00");
  on_tray_menu_event(shared_control(), "pause_today", clock_);
  pass_awake(60'000);
  suspend(79'939'000);
  gate_.wait_for_timers(1);
  EXPECT_EQ(gate_.requested(), (std::vector{wall(60s), wall(60s), wall(1s)}));
  on_tray_menu_event(shared_control(), "pause60", clock_);
  gate_.wait_for_timers(2);
  EXPECT_EQ(gate_.requested().back(), elapsed(3600s));
  on_tray_menu_event(shared_control(), "pause15", clock_);
  gate_.wait_for_timers(3);
  EXPECT_EQ(gate_.requested().back(), elapsed(900s));

  on_tray_menu_event(shared_control(), "nothing", clock_);
  EXPECT_TRUE(exit->codes().empty());
  on_tray_menu_event(shared_control(), "quit", clock_);
  EXPECT_EQ(exit->codes(), std::vector<int>{0});
}

}  // namespace
}  // namespace km::control
