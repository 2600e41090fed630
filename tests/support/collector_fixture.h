// An application with a real database, fake probes and a manual clock, for tests of the
// collector and the recording switch.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "app/app.h"
#include "app/app_state.h"
#include "app/db.h"
#include "collectors/runner.h"
#include "control/context.h"
#include "model/database.h"
#include "platform/fake/address_probe.h"
#include "platform/fake/input_counter.h"
#include "platform/fake/recording_events.h"
#include "platform/fake/screen_capture.h"
#include "platform/fake/window_probe.h"
#include "platform/probes.h"
#include "runtime/task_group.h"
#include "storage/settings_repo.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace km::testing {

class CollectorFixture : public DataDirTest {
 public:
  // 2025-12-06 05:46:40 UTC, a whole second.
  static constexpr int64_t kStartSecs = 1'765'000'000;

 protected:
  void SetUp() override {
    db_ = std::make_shared<app::Db>(must(model::open_database(data_dir())));
    events_ = std::make_shared<platform::fake::RecordingEvents>();
    app_ = std::make_shared<app::App>(events_, data_dir());
    app_->manage<runtime::TaskGroup>(tasks_);
    probes_ =
        std::make_shared<platform::Probes>(platform::Probes{windows_, fields_, input_, screen_});
    timing_.clock = &clock_;
    timing_.collector_sleep = [this](std::stop_token token, std::chrono::milliseconds d) {
      return collector_sleep_(token, d);
    };
    timing_.pause_sleep = [this](std::stop_token token, std::chrono::milliseconds d) {
      return pause_sleep_(token, d);
    };
    timing_.pause_wall_sleep = [this](std::stop_token token, std::chrono::milliseconds d) {
      return pause_wall_sleep_(token, d);
    };
  }

  // Every task the test started (collectors, pause timers, input counter starts) uses the
  // fixture: it is stopped and joined as the program's end does, also one a switch aborted
  // and let go, which still completes its tick. A start left hanging is let go first.
  void TearDown() override {
    input_->release_starts();
    tasks_->stop();
    tasks_->join();
  }

  // What the recording switch, pauses and the tray menu are handed: this fixture's database,
  // state, fakes and clock, and whatever tray, window and exit request the test set.
  control::ControlContext control() const {
    return {{app_.get(), db_, app_state_, probes_, timing_, {}},
            tray_icon_,
            tray_toggle_,
            window_,
            exit_};
  }
  std::shared_ptr<const control::ControlContext> shared_control() const {
    return std::make_shared<const control::ControlContext>(control());
  }
  collectors::CollectorDeps collector_deps() const { return control::collector_deps(control()); }

  void set(const char* key, const std::string& value) {
    auto guard = db_->lock();
    must(storage::set_setting(guard.conn(), key, value));
  }
  std::optional<std::string> setting(const char* key) {
    auto guard = db_->lock();
    return must(storage::get_setting(guard.conn(), key));
  }

  ScopedEnv device_{"COMPUTERNAME", "PC1"};
  ScopedTimeZone zone_{"UTC"};
  util::ManualClock clock_{kStartSecs * 1000};
  std::shared_ptr<app::Db> db_;
  std::shared_ptr<platform::fake::RecordingEvents> events_;
  std::shared_ptr<app::App> app_;
  std::shared_ptr<runtime::TaskGroup> tasks_ = std::make_shared<runtime::TaskGroup>();
  std::shared_ptr<app::AppState> app_state_ = std::make_shared<app::AppState>();
  std::shared_ptr<platform::fake::FakeWindowProbe> windows_ =
      std::make_shared<platform::fake::FakeWindowProbe>();
  std::shared_ptr<platform::fake::FakeAddressFieldProbe> fields_ =
      std::make_shared<platform::fake::FakeAddressFieldProbe>();
  std::shared_ptr<platform::fake::FakeInputCounterFactory> input_ =
      std::make_shared<platform::fake::FakeInputCounterFactory>();
  std::shared_ptr<platform::fake::FakeScreenCapture> screen_ =
      std::make_shared<platform::fake::FakeScreenCapture>();
  std::shared_ptr<const platform::Probes> probes_;
  platform::Timing timing_;
  // None unless a test sets them.
  std::shared_ptr<platform::TrayIcon> tray_icon_;
  std::shared_ptr<platform::TrayToggleItem> tray_toggle_;
  std::shared_ptr<platform::MainWindow> window_;
  std::shared_ptr<platform::ExitRequest> exit_;
  // What the collector's and the pause timers' waits do (a pause for a length of time, one
  // until a time of the day); by default they wait for real.
  platform::SleepFn collector_sleep_ = runtime::sleep_for;
  platform::SleepFn pause_sleep_ = runtime::sleep_for_elapsed_time;
  platform::SleepFn pause_wall_sleep_ = runtime::sleep_for_wall_time;
};

}  // namespace km::testing
