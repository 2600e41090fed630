// The program's own actions while another program holds the database file: the main thread
// hands them to the database line and goes on at once; they apply, in order, once the file is
// free.
#include "main/off_main_actions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/app_config.h"
#include "support/app_fixture.h"
#include "support/db_fixture.h"
#include "support/wait.h"

namespace km::main {
namespace {

using km::testing::eventually;
using km::testing::must;

class OffMainActionsTest : public km::testing::AppTest {
 protected:
  void TearDown() override {
    // Every job has ended once its effect was seen; the task threads end right after.
    for (auto& worker : workers_) worker.join();
  }

  // The other program: a second connection that holds the whole file.
  sqlite::Connection hold_database() {
    auto other = must(sqlite::Connection::open(data_dir() / "kestrowmark.db"));
    EXPECT_TRUE(other.execute("BEGIN EXCLUSIVE"));
    return other;
  }

  std::vector<std::thread> workers_;
  std::shared_ptr<ipc::DatabaseQueue> queue_ = std::make_shared<ipc::DatabaseQueue>(
      [this](std::string, std::function<void()> task) { workers_.emplace_back(std::move(task)); });
};

TEST_F(OffMainActionsTest, HotkeyPressesWhileTheDatabaseIsHeldToggleTwiceInOrderOnceItIsFree) {
  auto hotkey = queued_stopwatch_hotkey(app_, queue_);
  auto other = hold_database();
  hotkey("Ctrl+Alt+T", platform::ShortcutState::Pressed);
  hotkey("Ctrl+Alt+T", platform::ShortcutState::Released);
  hotkey("Ctrl+Alt+T", platform::ShortcutState::Pressed);
  // Back here without waiting for the file: nothing has been applied yet.
  EXPECT_TRUE(events("timer-changed").empty());
  ASSERT_TRUE(other.execute("ROLLBACK"));
  ASSERT_TRUE(eventually([&] { return events("timer-changed").size() == 2; }));
  auto changes = events("timer-changed");
  EXPECT_TRUE(changes[0].is_object()) << changes[0];  // started
  EXPECT_TRUE(changes[1].is_null()) << changes[1];    // then stopped
  EXPECT_EQ(sql_int("SELECT count(*) FROM timer_sessions WHERE end IS NOT NULL"), 1);
}

TEST_F(OffMainActionsTest, TheLanguageIsReadOffTheCallerAndFollowsAChangeOnceTheFileIsFree) {
  set("language", "en");
  auto language = std::make_shared<LanguageCache>(queue_);
  auto sink = std::make_shared<platform::fake::RecordingEvents>();
  LanguageFollowingEvents events(sink, language);
  EXPECT_EQ(language->current(), util::Lang::Ja);  // before any read
  language->follow(db_);
  ASSERT_TRUE(eventually([&] { return language->current() == util::Lang::En; }));

  // The other program changes the language and holds the file while the settings change is told.
  auto other = hold_database();
  ASSERT_TRUE(other.execute("UPDATE settings SET value = 'de' WHERE key = 'language'"));
  events.emit(app::kSettingsChangedEvent, nullptr);
  EXPECT_EQ(language->current(), util::Lang::En);
  EXPECT_EQ(sink->payloads(app::kSettingsChangedEvent).size(), 1u);
  ASSERT_TRUE(other.execute("COMMIT"));
  ASSERT_TRUE(eventually([&] { return language->current() == util::Lang::De; }));
}

}  // namespace
}  // namespace km::main
