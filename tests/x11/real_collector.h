// The real collector over the real probes of the test's display, on a fresh database that ticks
// once a second, under the device name "XVFB".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/app_state.h"
#include "app/db.h"
#include "collectors/runner.h"
#include "model/database.h"
#include "platform/fake/recording_events.h"
#include "platform/linux/linux_probes.h"
#include "storage/event_repo.h"
#include "storage/input_metrics_repo.h"
#include "storage/screenshot_repo.h"
#include "storage/settings_repo.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace km::testing {

class RealCollector {
 public:
  RealCollector() {
    auto guard = db_->lock();
    must(storage::set_setting(guard.conn(), "collect_interval", "1"));
  }

  // The deps over the probes of $DISPLAY; none when they cannot be opened.
  std::optional<collectors::CollectorDeps> deps() {
    auto probes = platform::x11::make_linux_probes();
    if (!probes) return std::nullopt;
    return collectors::CollectorDeps{app_.get(),
                                     db_,
                                     std::make_shared<app::AppState>(),
                                     std::make_shared<platform::Probes>(*probes),
                                     platform::Timing{},
                                     {}};
  }
  void set(const char* key, const std::string& value) {
    auto guard = db_->lock();
    must(storage::set_setting(guard.conn(), key, value));
  }
  std::vector<storage::StoredEvent> events(const char* bucket) {
    auto guard = db_->lock();
    return must(storage::events_of_bucket(guard.conn(), bucket));
  }
  std::vector<storage::ScreenshotRecord> screenshots() {
    auto guard = db_->lock();
    return must(storage::screenshots_in_range(guard.conn(), 0, INT64_MAX));
  }
  std::vector<storage::InputMetric> input_rows() {
    auto guard = db_->lock();
    return must(storage::input_metrics_between(guard.conn(), 0, INT64_MAX));
  }

 private:
  TempDir data_;
  ScopedEnv device_{"COMPUTERNAME", "XVFB"};
  std::shared_ptr<app::Db> db_ =
      std::make_shared<app::Db>(must(model::open_database(data_.path())));
  std::shared_ptr<app::App> app_ =
      std::make_shared<app::App>(std::make_shared<platform::fake::RecordingEvents>(), data_.path());
};

}  // namespace km::testing
