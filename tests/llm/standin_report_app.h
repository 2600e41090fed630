// An application handle whose report pipeline asks the stand-in model server through a real
// engine, over a day with an hour of window activity (2024-06-10, 09:00 to 10:00 UTC): the
// fixture of report runs against a model server that tests script.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/gen_state.h"
#include "llm/engine.h"
#include "llm/standin.h"
#include "platform/linux/child_process.h"
#include "reports/engine_model.h"
#include "support/activity_db.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace km::testing {

inline constexpr const char* kStandInDate = "2024-06-10";
inline constexpr const char* kStandInModel = "test:1";
inline int64_t standin_day_at(int hour, int minute) { return utc_secs(2024, 6, 10, hour, minute); }

class StandInReportApp : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    for (const char* name : {"m.gguf", "p.gguf"}) std::ofstream(models_.path() / name) << "x";
    llm::ServerTimings timings;
    timings.load_wait = std::chrono::seconds(20);
    engine_ = std::make_shared<llm::LlmEngine>(
        models_.path(), std::vector<model::ModelFiles>{{kStandInModel, "m.gguf", "p.gguf"}},
        KM_STANDIN, platform::posix::make_process_spawner(), timings);
    gen_ = std::make_shared<app::GenState>();
    app_->manage(gen_);
    app_->manage(engine_);
    app_->manage<reports::ReportModel>(std::make_shared<reports::EngineReportModel>(engine_));
    set("language", "en");
    set("llm_model", kStandInModel);
    sql("INSERT INTO buckets (id, type, created) VALUES ('kestrowmark-window_pc', "
        "'currentwindow', '2024-01-01'), ('kestrowmark-afk_pc', 'afkstatus', '2024-01-01')");
    sql(fmt::format(
        "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES "
        "('kestrowmark-window_pc', {0}, {1}, '{{\"app\":\"code\",\"title\":\"main\"}}'),"
        "('kestrowmark-afk_pc', {0}, {1}, '{{\"status\":\"not-afk\"}}')",
        standin_day_at(9, 0), standin_day_at(10, 0)));
  }

  void script(const nlohmann::json& value) { llm::testing::write_script(script_path(), value); }
  std::string script_path() const { return (work_.path() / "script.json").string(); }
  std::string log_path() const { return (work_.path() / "log").string(); }
  std::vector<nlohmann::json> chat_bodies() const {
    std::vector<nlohmann::json> bodies;
    for (const auto& line : llm::testing::read_log(log_path())) {
      if (line.is_object() && line.value("path", "") == "/v1/chat/completions") {
        bodies.push_back(nlohmann::json::parse(line["body"].get<std::string>()));
      }
    }
    return bodies;
  }
  // How many stand-in servers were started.
  size_t server_starts() const {
    size_t starts = 0;
    for (const auto& line : llm::testing::read_log(log_path())) {
      starts += line.is_object() && line.contains("argv");
    }
    return starts;
  }

  // A screenshot row with its file, a small grey WebP, captured at the time.
  void screenshot(int64_t at_ms, const std::string& app) {
    const std::string rel = fmt::format("screenshots/{}.webp", at_ms);
    write_webp(data_dir() / rel, 64, 48);
    sql(
        fmt::format("INSERT INTO screenshots (captured_at, path, scope, app) VALUES ({}, '{}', "
                    "'active_window', '{}')",
                    at_ms, rel, app));
  }

  ScopedTimeZone zone_{"UTC"};
  ScopedEnv device_{"COMPUTERNAME", "pc"};
  TempDir models_, work_;
  ScopedEnv script_env_{"KM_STANDIN_SCRIPT", script_path()};
  ScopedEnv log_env_{"KM_STANDIN_LOG", log_path()};
  std::shared_ptr<llm::LlmEngine> engine_;
  std::shared_ptr<app::GenState> gen_;
};

}  // namespace km::testing
