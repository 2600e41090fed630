#include "commands/hotkey.h"

#include <gtest/gtest.h>

#include "platform/fake/global_shortcut.h"
#include "support/app_fixture.h"
#include "support/db_fixture.h"

namespace km::commands {
namespace {

using platform::ShortcutState;

class StopwatchHotkey : public km::testing::AppTest {
 protected:
  std::shared_ptr<platform::fake::FakeGlobalShortcut> shortcuts =
      std::make_shared<platform::fake::FakeGlobalShortcut>();
  void SetUp() override {
    AppTest::SetUp();
    app_->manage<platform::GlobalShortcut>(shortcuts);
  }
  int64_t open_sessions() {
    return sql_int("SELECT COUNT(*) FROM timer_sessions WHERE end IS NULL");
  }
};

TEST_F(StopwatchHotkey, PressTogglesOnceAndReleaseDoesNothing) {
  sql("INSERT INTO timer_sessions(start, end, tag, note, created_at) VALUES (10, 20, 'work', NULL, "
      "10)");
  km::testing::must(set_hotkey_capturing(app(), db(), false));
  EXPECT_EQ(shortcuts->registered(), std::vector<std::string>{"Control+Shift+S"});
  ASSERT_TRUE(shortcuts->press("Control+Shift+S", ShortcutState::Pressed));
  shortcuts->press("Control+Shift+S", ShortcutState::Released);
  EXPECT_EQ(open_sessions(), 1);
  EXPECT_EQ(sql_text("SELECT tag FROM timer_sessions WHERE end IS NULL"), "work");
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM timer_sessions WHERE end IS NULL AND note IS NULL"), 1);
  shortcuts->press("Control+Shift+S", ShortcutState::Pressed);
  EXPECT_EQ(open_sessions(), 0);
}

TEST_F(StopwatchHotkey, CapturingUnregistersAndRestores) {
  km::testing::must(set_hotkey_capturing(app(), db(), false));
  km::testing::must(set_hotkey_capturing(app(), db(), true));
  EXPECT_FALSE(shortcuts->press("Control+Shift+S"));
  EXPECT_EQ(open_sessions(), 0);
  km::testing::must(set_hotkey_capturing(app(), db(), false));
  EXPECT_TRUE(shortcuts->press("Control+Shift+S"));
  EXPECT_EQ(open_sessions(), 1);
}

TEST_F(StopwatchHotkey, SavedTextsThatLeaveNoHotkey) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"   ", {}},
      {"\u3000Control+Alt+K \t", {"Control+Alt+K"}},
      {"Control+Shift+T", {}},  // taken by another program
  };
  shortcuts->refuse("Control+Shift+T");
  for (const auto& [saved, registered] : cases) {
    set("stopwatch_hotkey", saved);
    EXPECT_TRUE(set_hotkey_capturing(app(), db(), false)) << saved;
    EXPECT_EQ(shortcuts->registered(), registered) << saved;
  }
}

TEST_F(StopwatchHotkey, SettingsFailureIsReportedAndNothingRegistered) {
  sql("DROP TABLE settings");
  EXPECT_FALSE(set_hotkey_capturing(app(), db(), false));
  EXPECT_TRUE(shortcuts->registered().empty());
}

}  // namespace
}  // namespace km::commands
