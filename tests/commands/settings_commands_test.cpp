#include "commands/settings_commands.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "model/database.h"
#include "model/settings_json.h"
#include "platform/fake/autostart.h"
#include "platform/fake/global_shortcut.h"
#include "platform/fake/recording_events.h"
#include "platform/fake/tray.h"
#include "storage/settings_repo.h"
#include "storage/timer_repo.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace km::commands {
namespace {

using km::testing::must;
using model::SettingsPatch;

class SettingsCommandsTest : public km::testing::DataDirTest {
 protected:
  void SetUp() override {
    km::testing::ScopedEnv language("LANGUAGE", "en");
    db_ = std::make_shared<app::Db>(must(model::open_database(data_dir())));
    app_ = std::make_shared<app::App>(nullptr, data_dir());
    app_->manage(db_);
    app_->manage<platform::TrayToggleItem>(toggle_);
    app_->manage<platform::TrayMenu>(menu_);
    app_->manage<platform::TrayIcon>(icon_);
    app_->manage<platform::GlobalShortcut>(shortcuts_);
    app_->manage<platform::Autostart>(autostart_);
    app_->manage(std::make_shared<StopwatchHotkeyHandler>(
        StopwatchHotkeyHandler{[this](std::string_view, platform::ShortcutState) { ++presses_; }}));
    // As start-up leaves it: the stored hotkey active, the login entry in line.
    must(shortcuts_->register_shortcut("Control+Shift+S", nullptr));
    must(autostart_->enable());
  }

  std::unordered_map<std::string, std::string> table() {
    auto guard = db_->lock();
    return must(storage::all_settings(guard.conn()));
  }
  void put(const char* key, const char* value) {
    auto guard = db_->lock();
    must(storage::set_setting(guard.conn(), key, value));
  }
  Result<model::Settings> update(const std::string& patch_json) {
    return update_settings(*app_, *db_, must(model::parse_settings_patch(patch_json)));
  }

  std::shared_ptr<app::Db> db_;
  std::shared_ptr<app::App> app_;
  std::shared_ptr<platform::fake::FakeTrayToggleItem> toggle_ =
      std::make_shared<platform::fake::FakeTrayToggleItem>();
  std::shared_ptr<platform::fake::FakeTrayMenu> menu_ =
      std::make_shared<platform::fake::FakeTrayMenu>();
  std::shared_ptr<platform::fake::FakeTrayIcon> icon_ =
      std::make_shared<platform::fake::FakeTrayIcon>();
  std::shared_ptr<platform::fake::FakeGlobalShortcut> shortcuts_ =
      std::make_shared<platform::fake::FakeGlobalShortcut>();
  std::shared_ptr<platform::fake::FakeAutostart> autostart_ =
      std::make_shared<platform::fake::FakeAutostart>();
  int presses_ = 0;
};

TEST_F(SettingsCommandsTest, GetSettingsReadsTheTableAndReportsUnreadableLists) {
  auto settings = must(get_settings(*db_));
  EXPECT_EQ(settings.language, "en");
  EXPECT_TRUE(settings.categories.is_array());
  EXPECT_EQ(settings.categories.size(), 9u);
  put("exclude_rules", "{");
  auto broken = get_settings(*db_);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, ErrorKind::Serialization);
}

TEST_F(SettingsCommandsTest, EmptyPatchTouchesNothing) {
  const auto before = table();
  const auto settings = must(update("{\"recording_enabled\":true}"));
  EXPECT_EQ(settings, must(get_settings(*db_)));
  EXPECT_EQ(table(), before);
  EXPECT_EQ(shortcuts_->unregister_calls(), 0);
  EXPECT_EQ(autostart_->changes(), 1);
  EXPECT_EQ(toggle_->text(), "");
}

TEST_F(SettingsCommandsTest, NewHotkeyIsRegisteredTrimmedAndStoredAsGiven) {
  const auto settings = must(update(R"({"stopwatch_hotkey":"  Alt+Shift+K\u3000"})"));
  EXPECT_EQ(settings.stopwatch_hotkey, "  Alt+Shift+K\u3000");
  EXPECT_EQ(shortcuts_->registered(), std::vector<std::string>{"Alt+Shift+K"});
  EXPECT_TRUE(shortcuts_->press("Alt+Shift+K"));
  EXPECT_EQ(presses_, 1);

  must(update(R"({"stopwatch_hotkey":"   "})"));
  EXPECT_TRUE(shortcuts_->registered().empty());
  EXPECT_EQ(table().at("stopwatch_hotkey"), "   ");
}

TEST_F(SettingsCommandsTest, HotkeyThatCannotBeRegisteredKeepsTheOldOneAndSavesNothing) {
  shortcuts_->refuse("Alt+X");
  const auto before = table();
  auto updated = update(R"({"language":"de","stopwatch_hotkey":" Alt+X ","autostart":false})");
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error(),
            AppError::other("ホットキー「Alt+X」の登録に失敗しました（他アプリと競合の可能性）: "
                            "shortcut Alt+X is taken"));
  EXPECT_EQ(shortcuts_->registered(), std::vector<std::string>{"Control+Shift+S"});
  EXPECT_EQ(table(), before);
  EXPECT_TRUE(autostart_->enabled());
  EXPECT_EQ(toggle_->text(), "");
}

TEST_F(SettingsCommandsTest, InvalidPatchLeavesTableHotkeyAndLoginEntryAlone) {
  const char* patches[] = {
      R"({"autostart":false,"stopwatch_hotkey":"Alt+J","language":"xx"})",
      R"({"autostart":false,"stopwatch_hotkey":"Alt+J","start_of_day":"4:60"})",
      R"({"autostart":false,"stopwatch_hotkey":"Alt+J","exclude_rules":[["app","regex","\u3000"]]})",
      (R"({"autostart":false,"stopwatch_hotkey":"Alt+J",)"
       R"j("categories":[{"path":["a"],"rules":[["app","regex","(?=a)"]],"color":"c"}]})j"),
  };
  const auto before = table();
  const auto attempts = shortcuts_->attempts();
  for (const char* patch : patches) {
    auto updated = update(patch);
    ASSERT_FALSE(updated) << patch;
    EXPECT_EQ(updated.error().kind, ErrorKind::Other) << patch;
    EXPECT_EQ(table(), before) << patch;
    EXPECT_EQ(shortcuts_->attempts(), attempts) << patch;
    EXPECT_EQ(shortcuts_->unregister_calls(), 0) << patch;
    EXPECT_EQ(shortcuts_->registered(), std::vector<std::string>{"Control+Shift+S"});
    EXPECT_TRUE(autostart_->enabled()) << patch;
    EXPECT_EQ(autostart_->changes(), 1) << patch;
  }
}

TEST_F(SettingsCommandsTest, FailedSaveBringsThePreviousHotkeyBack) {
  {
    auto guard = db_->lock();
    must(guard->execute(
        "CREATE TRIGGER refuse_hotkey BEFORE UPDATE ON settings WHEN NEW.key = 'stopwatch_hotkey' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  }
  const auto before = table();
  auto updated = update(R"({"stopwatch_hotkey":"Alt+J","autostart":false,"language":"fr"})");
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().kind, ErrorKind::Db);
  EXPECT_EQ(table(), before);
  EXPECT_EQ(shortcuts_->registered(), std::vector<std::string>{"Control+Shift+S"});
  EXPECT_TRUE(autostart_->enabled());
  EXPECT_EQ(toggle_->text(), "");
}

TEST_F(SettingsCommandsTest, LoginEntryFollowsAutostartAndTheStoredValueFollowsTheSystem) {
  struct Case {
    const char* patch;
    platform::fake::FakeAutostart::Script script;
    bool stored;
    bool entry;
  };
  const Case cases[] = {
      {R"({"autostart":false})", {}, false, false},
      {R"({"autostart":true})", {}, true, true},
      // The entry cannot be created: what the system reports is stored and returned.
      {R"({"autostart":false})", {}, false, false},
      {R"({"autostart":true})", {.fail_enable = true}, false, false},
      // The system cannot be asked: the requested value stays.
      {R"({"autostart":true})", {.fail_enable = true, .fail_query = true}, true, false},
  };
  for (const auto& c : cases) {
    autostart_->script(c.script);
    const auto settings = must(update(c.patch));
    EXPECT_EQ(settings.autostart, c.stored) << c.patch;
    EXPECT_EQ(table().at("autostart"), c.stored ? "true" : "false") << c.patch;
    EXPECT_EQ(autostart_->enabled(), c.entry) << c.patch;
  }
}

TEST_F(SettingsCommandsTest, LanguageChangeRelabelsTheTray) {
  must(update(R"({"language":"de"})"));
  EXPECT_EQ(toggle_->text(), "Aufnahme starten");
  EXPECT_EQ(icon_->tooltip(), "Kestrowmark");
  // The line hosts show under the title says whether it records, in the language too.
  EXPECT_EQ(icon_->image_description(), "Keine Aufnahme");
  // Every other item speaks the new language too.
  using platform::TrayItem;
  EXPECT_EQ(menu_->labels(),
            (std::map<TrayItem, std::string>{{TrayItem::Pause15, "15 Min. pausieren"},
                                             {TrayItem::Pause60, "1 Stunde pausieren"},
                                             {TrayItem::PauseToday, "Heute pausieren"},
                                             {TrayItem::ShowWindow, "Fenster anzeigen"},
                                             {TrayItem::Quit, "Beenden"}}));

  put("recording_enabled", "true");
  {
    auto guard = db_->lock();
    must(storage::start_timer_session(guard.conn(), "work", std::nullopt, 1));
  }
  const auto settings = must(update(R"({"language":"fr"})"));
  EXPECT_EQ(settings.language, "fr");
  EXPECT_EQ(toggle_->text(), "Arrêter l'enregistrement");
  EXPECT_EQ(icon_->tooltip(), platform::tray_tooltip(util::Lang::Fr, std::string("work")));
}

TEST_F(SettingsCommandsTest, WorksWithoutDesktopFacilities) {
  app::App bare(nullptr, data_dir());
  bare.manage(db_);
  const auto settings = must(
      update_settings(bare, *db_,
                      must(model::parse_settings_patch(R"({"stopwatch_hotkey":"Alt+J",)"
                                                       R"("autostart":false,"language":"ko"})"))));
  EXPECT_EQ(settings.stopwatch_hotkey, "Alt+J");
  EXPECT_FALSE(settings.autostart);
  EXPECT_EQ(settings.language, "ko");
  EXPECT_EQ(shortcuts_->registered(), std::vector<std::string>{"Control+Shift+S"});
}

TEST_F(SettingsCommandsTest, ResultEncodesAsTheSettingsJson) {
  nlohmann::ordered_json encoded = must(get_settings(*db_));
  EXPECT_EQ(encoded.dump(), must(model::settings_to_json(must(get_settings(*db_)))));
  EXPECT_EQ(encoded.begin().key(), "recording_enabled");
}

TEST(GetDataPath, TheDataFolderAsText) {
  app::App app(nullptr, "/data/kestrowmark");
  EXPECT_EQ(must(get_data_path(app)), "/data/kestrowmark");
  app::App odd(nullptr, std::string("/data/a\xff") + "b");
  EXPECT_EQ(must(get_data_path(odd)), "/data/a\uFFFDb");

  km::testing::ScopedEnv data_home("XDG_DATA_HOME", "/xdg/share");
  app::App resolved(nullptr, std::filesystem::path());
  EXPECT_EQ(must(get_data_path(resolved)), "/xdg/share/com.kestrowmark.app");
}

}  // namespace
}  // namespace km::commands
