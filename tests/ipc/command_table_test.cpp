// The real table: only commands of the page's vocabulary are bound, and each bound one answers
// exactly once whatever it is given.
#include "ipc/command_table.h"
#include "app/app_state.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/db.h"
#include "ipc_fixture.h"
#include "model/database.h"
#include "storage/file_check.h"
#include "storage/own_device.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace km::ipc {
namespace {

const std::set<std::string> kVocabulary = {"get_settings",
                                           "update_settings",
                                           "get_data_path",
                                           "delete_logs",
                                           "preview_log_retention",
                                           "set_recording",
                                           "get_recording_state",
                                           "get_recording_fault",
                                           "set_hotkey_capturing",
                                           "get_app_info",
                                           "get_external_links",
                                           "get_database_check",
                                           "get_timeline",
                                           "get_dashboard",
                                           "get_analytics",
                                           "export_analytics_csv",
                                           "get_uncategorized_items",
                                           "get_screenshots",
                                           "get_categories",
                                           "set_categories",
                                           "export_categories",
                                           "import_categories",
                                           "reset_categories_to_default",
                                           "test_category_rules",
                                           "add_note",
                                           "list_notes",
                                           "update_note",
                                           "delete_note",
                                           "start_timer",
                                           "stop_timer",
                                           "toggle_timer",
                                           "get_running_timer",
                                           "list_timer_sessions",
                                           "update_timer_session",
                                           "delete_timer_session",
                                           "get_tag_suggestions",
                                           "llm_download_model",
                                           "llm_cancel_download",
                                           "llm_delete_model",
                                           "llm_list_installed",
                                           "llm_free_disk_bytes",
                                           "detect_legacy_assets",
                                           "delete_legacy_assets",
                                           "get_system_specs",
                                           "llm_verify",
                                           "generate_report",
                                           "regenerate",
                                           "cancel_generation",
                                           "get_report",
                                           "get_report_error",
                                           "list_report_dates",
                                           "export_report_md",
                                           "get_schedule",
                                           "set_schedule",
                                           "preview_report_system_prompt",
                                           "suggest_categories",
                                           "export_data",
                                           "import_data",
                                           "get_sync_settings",
                                           "set_sync_settings",
                                           "run_sync_now",
                                           "get_sync_take_back_offer",
                                           "take_back_sync_documents",
                                           "go_on_under_sync_name",
                                           "get_analytics_scope",
                                           "set_analytics_scope",
                                           "get_foreign_device_count",
                                           "get_update_state",
                                           "is_update_supported",
                                           "dismiss_update",
                                           "check_for_update",
                                           "install_update"};

TEST(CommandTable, BindsOnlyNamesOfThePagesVocabulary) {
  ASSERT_EQ(kVocabulary.size(), 72u);
  const auto names = build_command_table().names();
  for (const auto& name : names) EXPECT_TRUE(kVocabulary.contains(name)) << name;
  EXPECT_TRUE(std::find(names.begin(), names.end(), "get_app_info") != names.end());
}

class RealTable : public testing::DispatcherFixture {
 protected:
  km::testing::TempDir dir;
  void SetUp() override {
    app = std::make_shared<app::App>(events, dir.path());
    app->manage(std::make_shared<app::Db>(km::testing::must(model::open_database(dir.path()))));
  }
};

TEST_F(RealTable, EveryBoundCommandAnswersOnceEvenWithNothingToGoOn) {
  auto dispatcher = make(build_command_table());
  for (const auto& name : dispatcher.table().names()) {
    for (const char* payload : {"{}", "null"}) {
      testing::Answers answers;
      const Dispatched how = dispatcher.dispatch(
          {name, JsonText{payload}, {"main", testing::kAppPage}, answers.responder()});
      if (how == Dispatched::Async) tasks.run_on_worker();
      EXPECT_EQ(answers.all().size(), 1u) << name << " " << payload;
    }
  }
}

// While the file's check runs, the rows marked as reading are answered and the writes wait: a
// reading row that wrote would fail with the database busy instead. Each runs on a file that
// still lacks what readers keep the first time they need it (the device's name).
class DuringTheCheck : public testing::DispatcherFixture {};

TEST_F(DuringTheCheck, EveryReadingRowAnswersWithoutWriting) {
  km::testing::TempDir dir;
  {
    auto conn = km::testing::must(model::open_database(dir.path()));
    km::testing::must(conn.run("DELETE FROM settings WHERE key = ?1", storage::kOwnDeviceKey));
    km::testing::must(conn.run(
        "INSERT INTO manual_notes(created_at, body, tags) VALUES (1700000000, 'n', '[]')"));
  }
  std::shared_ptr<storage::FileCheck> check;
  auto conn = km::testing::must(model::open_database(
      dir.path(), [&](std::shared_ptr<storage::FileCheck> begun) { check = std::move(begun); }));
  ASSERT_NE(check, nullptr);
  app = std::make_shared<app::App>(events, dir.path());
  app->manage(std::make_shared<app::Db>(std::move(conn)));
  app->manage(std::make_shared<app::AppState>());
  auto dispatcher = make(build_command_table());
  int reading = 0;
  for (const auto& name : dispatcher.table().names()) {
    if (dispatcher.table().find(name)->access != Access::Read) continue;
    ++reading;
    const std::string ext = name == "export_analytics_csv" ? "csv"
                            : name == "export_report_md"   ? "md"
                                                           : "json";
    const nlohmann::json args = {{"period", "day"},
                                 {"date", "2023-11-14"},
                                 {"days", 30},
                                 {"path", (dir.path() / ("out." + ext)).string()}};
    const auto answer = call(dispatcher, name, args.dump());
    EXPECT_EQ(answer.body.find(sqlite3_errstr(SQLITE_BUSY)), std::string::npos)
        << name << ": " << answer.body;
  }
  EXPECT_GE(reading, 20);
  EXPECT_TRUE(check->run());
}

TEST_F(RealTable, CommandsWithoutABodyAnswerAsUnknown) {
  auto dispatcher = make(build_command_table());
  const auto bound = dispatcher.table().names();
  for (const auto& name : kVocabulary) {
    if (std::find(bound.begin(), bound.end(), name) != bound.end()) continue;
    EXPECT_EQ(call(dispatcher, name).body, fmt::format("Command {} not found", name));
  }
}

}  // namespace
}  // namespace km::ipc

namespace km::ipc {
namespace {

using nlohmann::json;

TEST_F(RealTable, TimerCommandsThroughTheDispatcher) {
  auto dispatcher = make(build_command_table());
  auto ok = [&](const char* name, const char* args) {
    const Answer answer = call(dispatcher, name, args);
    EXPECT_TRUE(answer.ok()) << name << " " << args << ": " << answer.body;
    return json::parse(answer.body);
  };

  EXPECT_EQ(ok("get_running_timer", "{}"), nullptr);
  const json id = ok("start_timer", R"({"tag":"work","note":null})");
  ASSERT_TRUE(id.is_number_integer());
  const json running = ok("get_running_timer", "{}");
  EXPECT_EQ(running["id"], id);
  EXPECT_EQ(running["tag"], "work");
  EXPECT_EQ(running["note"], nullptr);
  // Stopping answers null, starting again (with the last tag) answers the new session.
  EXPECT_EQ(ok("toggle_timer", "{}"), nullptr);
  const json restarted = ok("toggle_timer", R"({"ignored":1})");
  EXPECT_EQ(restarted["tag"], "work");
  EXPECT_EQ(ok("stop_timer", "{}"), nullptr);
  EXPECT_EQ(ok("get_tag_suggestions", "{}"), json::array({"work"}));

  // Four nulls change nothing; a fraction or a string for an integer is refused by name.
  EXPECT_EQ(ok("update_timer_session",
               fmt::format(R"({{"id":{},"start":null,"end":null,"tag":null,"note":null}})",
                           id.get<int64_t>())
                   .c_str()),
            nullptr);
  EXPECT_EQ(call(dispatcher, "update_timer_session", R"({"id":1,"start":1.5})").body,
            "invalid argument `start` of command update_timer_session: expected a signed 64-bit "
            "integer, found a number with a fraction or exponent");
  EXPECT_EQ(call(dispatcher, "delete_timer_session", R"({"id":"1"})").body,
            "invalid argument `id` of command delete_timer_session: expected a signed 64-bit "
            "integer, found a string");
  EXPECT_EQ(call(dispatcher, "start_timer", R"({"note":"n"})").body,
            "invalid argument `tag` of command start_timer: the command is missing the required "
            "key `tag`");
  EXPECT_EQ(ok("delete_timer_session", fmt::format(R"({{"id":{}}})", id.get<int64_t>()).c_str()),
            nullptr);

  // Every change announced the open session (or null) once.
  const auto changes = events->payloads("timer-changed");
  ASSERT_EQ(changes.size(), 6u);
  EXPECT_EQ(changes[0]["tag"], "work");
  EXPECT_EQ(changes[1], nullptr);
}

TEST_F(RealTable, DeleteLogsOptionalBounds) {
  auto dispatcher = make(build_command_table());
  // Null bounds reach the body as absent, which wants at least one of them.
  EXPECT_EQ(call(dispatcher, "delete_logs", R"({"from":null,"to":null})").body,
            "OTHER:範囲削除には from または to が必要です（全件削除は delete_all を使用）");
  EXPECT_EQ(call(dispatcher, "delete_logs", R"({"from":0,"to":null})").body, "0");
  EXPECT_EQ(call(dispatcher, "delete_logs", R"({"all":true})").body, "0");
  EXPECT_EQ(call(dispatcher, "delete_logs", R"({"all":1})").body,
            "invalid argument `all` of command delete_logs: expected a boolean, found an integer");
}

TEST_F(RealTable, FileAndSyncCommandsWorkOffTheMainThreadWhileOthersAnswer) {
  auto dispatcher = make(build_command_table());
  auto path_json = [&](const char* name) { return nlohmann::json((dir.path() / name).string()); };
  struct Case {
    const char* command;
    nlohmann::json args;
    // The answer's body; empty when only success is checked.
    std::string body;
  };
  const Case cases[] = {
      {"export_data",
       {{"path", path_json("data.json")}},
       nlohmann::ordered_json{{"path", path_json("data.json")},
                              {"left_out", 0},
                              {"named_left_out", nlohmann::json::array()}}
           .dump()},
      {"import_data", {{"path", path_json("data.json")}}, "0"},
      {"export_categories",
       {{"path", path_json("categories.json")}},
       path_json("categories.json").dump()},
      {"import_categories", {{"path", path_json("categories.json")}}, ""},
      {"export_analytics_csv",
       {{"period", "day"}, {"date", "2026-01-02"}, {"path", path_json("day.csv")}},
       ""},
      {"run_sync_now", nlohmann::json::object(), R"({"ran":false,"reason":"disabled"})"},
      {"get_sync_settings", nlohmann::json::object(), ""},
      {"set_sync_settings", {{"patch", {{"folder", path_json("shared")}}}}, ""},
  };
  std::vector<testing::Answers> answers(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(dispatcher.dispatch({cases[i].command,
                                   JsonText{cases[i].args.dump()},
                                   {"main", testing::kAppPage},
                                   answers[i].responder()}),
              Dispatched::Async)
        << cases[i].command;
    EXPECT_TRUE(answers[i].all().empty()) << cases[i].command;
  }
  // With all of that work still to do, the main thread answers the next calls at once.
  EXPECT_TRUE(call_answered_at_once(dispatcher, "get_app_info").ok());
  EXPECT_TRUE(call_answered_at_once(dispatcher, "get_data_path").ok());
  EXPECT_EQ(tasks.waiting(), std::size(cases));

  tasks.run_on_worker();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Answer answer = answers[i].only();
    EXPECT_TRUE(answer.ok()) << cases[i].command << ": " << answer.body;
    if (!cases[i].body.empty()) {
      EXPECT_EQ(answer.body, cases[i].body) << cases[i].command;
    }
  }
  // A refusal comes back from the worker as it did from the main thread.
  EXPECT_EQ(call(dispatcher, "export_report_md", R"({"date":"2026-01-02","path":"x.md"})").body,
            "OTHER:絶対パスを指定してください: x.md");
}

TEST(RealTableWithoutDb, StateCommandsAreRefusedAndTheOthersRun) {
  auto app = std::make_shared<app::App>(nullptr, "/data");
  Dispatcher dispatcher(app, build_command_table(), nullptr);
  EXPECT_EQ(testing::DispatcherFixture::call_answered_at_once(dispatcher, "get_running_timer").body,
            "command get_running_timer needs the managed state `db`, which is not registered: it "
            "must be registered before the command is used");
  EXPECT_EQ(testing::DispatcherFixture::call_answered_at_once(dispatcher, "delete_logs",
                                                              R"({"from":"x"})")
                .body,
            "command delete_logs needs the managed state `db`, which is not registered: it must "
            "be registered before the command is used");
  EXPECT_TRUE(testing::DispatcherFixture::call_answered_at_once(dispatcher, "get_app_info").ok());
}

TEST(RealTableWithoutDb, EveryGroupOfRowsNamesTheDatabaseAlike) {
  auto app = std::make_shared<app::App>(nullptr, "/data");
  Dispatcher dispatcher(app, build_command_table(), nullptr);
  // One row from each group of bindings that takes the database.
  for (const char* command : {"get_settings", "list_notes", "get_categories", "get_analytics_scope",
                              "list_report_dates", "get_schedule"}) {
    EXPECT_EQ(testing::DispatcherFixture::call_answered_at_once(dispatcher, command).body,
              fmt::format("command {} needs the managed state `db`, which is not registered: it "
                          "must be registered before the command is used",
                          command));
  }
}

}  // namespace
}  // namespace km::ipc

namespace km::ipc {
namespace {

TEST_F(RealTable, SettingsCommandsThroughTheDispatcher) {
  auto dispatcher = make(build_command_table());
  const Answer settings = call(dispatcher, "get_settings");
  ASSERT_TRUE(settings.ok()) << settings.body;
  // An empty patch changes nothing and answers the whole record.
  EXPECT_EQ(call(dispatcher, "update_settings", R"({"patch":{}})").body, settings.body);
  EXPECT_EQ(call(dispatcher, "update_settings", R"({"patch":null})").body,
            "invalid argument `patch` of command update_settings: expected a value, found null");
  EXPECT_TRUE(call(dispatcher, "get_data_path").ok());
  EXPECT_EQ(call(dispatcher, "set_hotkey_capturing", R"({"capturing":null})").body,
            "invalid argument `capturing` of command set_hotkey_capturing: expected a boolean, "
            "found null");
  EXPECT_EQ(call(dispatcher, "set_hotkey_capturing", R"({"capturing":true})").body, "null");
}

}  // namespace
}  // namespace km::ipc

namespace km::ipc {
namespace {

TEST_F(RealTable, RecordingAndDayCommandsThroughTheDispatcher) {
  auto dispatcher = make(build_command_table());
  EXPECT_EQ(call(dispatcher, "get_recording_state").body,
            "command get_recording_state needs the managed state `AppState`, which is not "
            "registered: it must be registered before the command is used");
  app->manage(std::make_shared<app::AppState>());
  EXPECT_EQ(call(dispatcher, "get_recording_state").body, "false");
  EXPECT_EQ(call(dispatcher, "set_recording", R"({"enabled":null})").body,
            "invalid argument `enabled` of command set_recording: expected a boolean, found null");
  EXPECT_EQ(call(dispatcher, "set_recording", R"({"enabled":false})").body, "null");
  EXPECT_EQ(events->payloads("recording-changed").size(), 1u);
  EXPECT_EQ(call(dispatcher, "get_recording_state").body, "false");
  EXPECT_EQ(call(dispatcher, "get_recording_fault").body, "null");
  {
    auto state = app->try_state<app::AppState>();
    MutexLock lock(state->mutex);
    state->fault = platform::RecordingFault::DiskFull;
  }
  EXPECT_EQ(call(dispatcher, "get_recording_fault").body, R"({"reason":"disk_full"})");

  EXPECT_EQ(call(dispatcher, "get_timeline", R"({"date":"2024-13-01"})").body,
            "OTHER:日付の形式が不正です: 2024-13-01");
  const Answer timeline = call(dispatcher, "get_timeline", R"({"date":"2024-06-01"})");
  ASSERT_TRUE(timeline.ok()) << timeline.body;
  EXPECT_TRUE(timeline.body.starts_with("{\"items\":[]")) << timeline.body;
  EXPECT_TRUE(call(dispatcher, "get_dashboard", R"({"date":"2024-06-01"})").ok());
}

}  // namespace
}  // namespace km::ipc
