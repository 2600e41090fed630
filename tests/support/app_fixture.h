// An application handle over a fresh database in a temporary data folder, with a recording
// event sink and a fake tray icon, for tests of commands and services.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/db.h"
#include "control/context.h"
#include "platform/fake/recording_events.h"
#include "platform/fake/tray.h"
#include "support/temp_dir.h"

namespace km::testing {

class AppTest : public DataDirTest {
 protected:
  void SetUp() override;

  app::Db& db() { return *db_; }
  const app::App& app() { return *app_; }
  // What the program's own actions are handed here: the database, the events and the tray icon.
  control::ControlContext control() const {
    control::ControlContext control;
    control.app = app_.get();
    control.db = db_;
    control.tray_icon = tray_;
    return control;
  }

  // Runs statements, or reads one value, under the Db lock (which is released on return).
  void sql(const std::string& statements);
  int64_t sql_int(const std::string& query);
  std::optional<std::string> sql_text(const std::string& query);
  void set(const std::string& key, const std::string& value);

  // The payloads of the events of one name, in order.
  std::vector<nlohmann::json> events(std::string_view name) const {
    return events_->payloads(name);
  }
  std::optional<std::string> tooltip() const { return tray_->tooltip(); }

  std::shared_ptr<app::Db> db_;
  std::shared_ptr<platform::fake::RecordingEvents> events_;
  std::shared_ptr<platform::fake::FakeTrayIcon> tray_;
  std::shared_ptr<app::App> app_;
};

}  // namespace km::testing
