// The real table: only commands of the page's vocabulary are bound, and each bound one answers
// exactly once whatever it is given.
#include "ipc/command_table.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ipc_fixture.h"
#include "state/db.h"
#include "storage/database.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace km::ipc {
namespace {

const std::set<std::string> kVocabulary = {"get_settings",
                                           "update_settings",
                                           "get_data_path",
                                           "delete_logs",
                                           "set_recording",
                                           "get_recording_state",
                                           "set_hotkey_capturing",
                                           "get_app_info",
                                           "get_external_links",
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
                                           "get_analytics_scope",
                                           "set_analytics_scope",
                                           "get_foreign_device_count",
                                           "get_update_state",
                                           "is_update_supported",
                                           "dismiss_update",
                                           "check_for_update",
                                           "install_update"};

TEST(CommandTable, BindsOnlyNamesOfThePagesVocabulary) {
  ASSERT_EQ(kVocabulary.size(), 65u);
  const auto names = build_command_table().names();
  for (const auto& name : names) EXPECT_TRUE(kVocabulary.contains(name)) << name;
  EXPECT_TRUE(std::find(names.begin(), names.end(), "get_app_info") != names.end());
}

class RealTable : public testing::DispatcherFixture {
 protected:
  km::testing::TempDir dir;
  void SetUp() override {
    app = std::make_shared<shell::App>(events, dir.path());
    app->manage(std::make_shared<state::Db>(km::testing::must(storage::open_database(dir.path()))));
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
