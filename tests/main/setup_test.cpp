// The setup sequence against fake desktop facilities and a real database file.
#include "main/setup.h"

#include "llm/model_download.h"
#include "reports/report_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "app/db.h"
#include "control/context.h"
#include "deeplink/deep_links.h"
#include "main/after_first_frame.h"
#include "model/database.h"
#include "platform/fake/autostart.h"
#include "platform/fake/dialogs.h"
#include "platform/fake/global_shortcut.h"
#include "platform/fake/recording_events.h"
#include "platform/fake/tray.h"
#include "platform/fake/window.h"
#include "storage/settings_repo.h"
#include "support/damaged_database.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"
#include "sync/scheduler.h"
#include "updater/module.h"

namespace km::main {
namespace {

using km::testing::DataDirTest;

class SetupTest : public DataDirTest {
 protected:
  SetupTest() : app_(events_, data_dir()) {
    app_.manage<platform::MainWindow>(window_);
    facilities_.autostart = &autostart_;
    facilities_.shortcuts = &shortcuts_;
    facilities_.dialogs = &dialogs_;
    facilities_.request_exit = [this](int code) { exit_codes_.push_back(code); };
    facilities_.build_tray_menu = [this](util::Lang lang,
                                         bool recording) -> Result<platform::TrayMenuParts> {
      if (menu_fails_) return fail_other("menu");
      menu_lang_ = lang;
      menu_recording_ = recording;
      return platform::TrayMenuParts{std::make_shared<platform::fake::FakeTrayToggleItem>(),
                                     std::make_shared<platform::fake::FakeTrayMenu>()};
    };
    facilities_.build_tray_icon = [](util::Lang,
                                     bool) -> Result<std::shared_ptr<platform::TrayIcon>> {
      return std::make_shared<platform::fake::FakeTrayIcon>();
    };
    facilities_.write_error = [this](std::string_view line) { errors_ += line; };
  }

  // Runs a first start to create the database, then changes settings before the real run.
  void seed(const std::map<std::string, std::optional<std::string>>& settings) {
    auto conn = model::open_database(data_dir());
    ASSERT_TRUE(conn);
    for (const auto& [key, value] : settings) {
      if (value) {
        ASSERT_TRUE(storage::set_setting(*conn, key, *value));
      } else {
        ASSERT_TRUE(storage::delete_setting(*conn, key));
      }
    }
  }

  std::optional<std::string> stored(std::string_view key) {
    auto db = app_.try_state<app::Db>();
    auto guard = db->lock();
    return storage::get_setting(guard.conn(), key).value();
  }

  Result<void> run(std::vector<std::string> args = {"kestrowmark"}) {
    return setup_app(app_, args, facilities_);
  }

  std::shared_ptr<platform::fake::RecordingEvents> events_ =
      std::make_shared<platform::fake::RecordingEvents>();
  std::shared_ptr<platform::fake::FakeWindow> window_ =
      std::make_shared<platform::fake::FakeWindow>();
  app::App app_;
  platform::fake::FakeAutostart autostart_;
  platform::fake::FakeGlobalShortcut shortcuts_;
  platform::fake::FakeDialogs dialogs_;
  SetupFacilities facilities_;
  std::vector<int> exit_codes_;
  std::string errors_;
  bool menu_fails_ = false;
  std::optional<util::Lang> menu_lang_;
  std::optional<bool> menu_recording_;
};

TEST_F(SetupTest, AFirstStartOpensTheDatabaseAndBuildsEverything) {
  int update_checks = 0;
  facilities_.start_update_check = [&] {
    ++update_checks;
    // The module is registered before its check starts; this build has no feed.
    auto module = app_.try_state<updater::UpdateModule>();
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(module->configured());
  };
  ASSERT_TRUE(run());
  EXPECT_EQ(update_checks, 1);
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "kestrowmark.db"));
  ASSERT_NE(app_.try_state<app::Db>(), nullptr);
  EXPECT_NE(app_.try_state<platform::TrayToggleItem>(), nullptr);
  EXPECT_NE(app_.try_state<platform::TrayMenu>(), nullptr);
  EXPECT_NE(app_.try_state<platform::TrayIcon>(), nullptr);
  EXPECT_NE(app_.try_state<reports::ReportModel>(), nullptr);
  auto downloads = app_.try_state<llm::ModelDownloadState>();
  ASSERT_NE(downloads, nullptr);
  EXPECT_FALSE(downloads->running());
  EXPECT_EQ(shortcuts_.registered(), std::vector<std::string>{"Control+Shift+S"});
  EXPECT_EQ(autostart_.calls(), std::vector<std::string>{"enable"});
  EXPECT_EQ(stored("autostart"), "true");
  EXPECT_EQ(menu_recording_, false);
  EXPECT_TRUE(exit_codes_.empty());
  EXPECT_TRUE(dialogs_.messages.empty());
  EXPECT_EQ(errors_, "");
}

// Whoever writes a setting the page shows (a command, the tour, a sync pass for rules) is heard
// by the page once the lock is let go; bookkeeping keys written on every pass are not.
TEST_F(SetupTest, AWriteOfAShownSettingIsAnnouncedOnceTheLockIsReleased) {
  ASSERT_TRUE(run());
  auto db = app_.try_state<app::Db>();
  const auto announced = [&] { return events_->payloads(app::kSettingsChangedEvent).size(); };
  const size_t before = announced();
  {
    auto guard = db->lock();
    ASSERT_TRUE(storage::set_setting(guard.conn(), "retention_last_purge", "2024-01-01"));
    ASSERT_TRUE(storage::set_setting(guard.conn(), "sync_dirty_days", "[]"));
  }
  EXPECT_EQ(announced(), before);
  {
    auto guard = db->lock();
    ASSERT_TRUE(storage::set_setting(guard.conn(), "llm_model", "gemma3:4b"));
    ASSERT_TRUE(storage::set_setting(guard.conn(), "exclude_rules", "[]"));
    EXPECT_EQ(announced(), before);
  }
  EXPECT_EQ(announced(), before + 1);
  { auto guard = db->lock(); }
  EXPECT_EQ(announced(), before + 1);
}

TEST_F(SetupTest, ANewerDatabaseShowsTheDialogAsksForExitOneAndStops) {
  {
    auto conn = sqlite::Connection::open(data_dir() / "kestrowmark.db");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->run("PRAGMA user_version = 7"));
  }
  ASSERT_TRUE(run({"kestrowmark", "kestrowmark://settings"}));
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].first, "Kestrowmark");
  const std::string& text = dialogs_.messages[0].second;
  EXPECT_TRUE(text.starts_with("Kestrowmark の起動に失敗しました。\n\n原因: ")) << text;
  EXPECT_NE(text.find("\n\nデータの場所:\n" + (data_dir() / "kestrowmark.db").string() + "\n\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(exit_codes_, std::vector<int>{1});
  EXPECT_EQ(app_.try_state<app::Db>(), nullptr);
  EXPECT_EQ(app_.try_state<platform::TrayToggleItem>(), nullptr);
  EXPECT_TRUE(shortcuts_.registered().empty());
  EXPECT_TRUE(autostart_.calls().empty());
  EXPECT_TRUE(events_->payloads("deep-link").empty());
  EXPECT_EQ(window_->raises(), 0);
}

TEST_F(SetupTest, ADatabaseOpenedAtTheStartIsTheOneUsedAndItsFailureShowsTheDialog) {
  int opens = 0;
  facilities_.open_database = [&]() -> Result<sqlite::Connection> {
    ++opens;
    return fail_other("ディスクが見つかりません");
  };
  ASSERT_TRUE(run());
  EXPECT_EQ(opens, 1);
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_NE(dialogs_.messages[0].second.find("原因: ディスクが見つかりません\n"), std::string::npos)
      << dialogs_.messages[0].second;
  EXPECT_EQ(exit_codes_, std::vector<int>{1});
  EXPECT_EQ(app_.try_state<app::Db>(), nullptr);
  // The sequence did not open a database of its own behind the handed-over failure.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "kestrowmark.db"));
}

TEST_F(SetupTest, TheTasksOfTheStartWaitForTheFirstFrameThenRunInTheirOrder) {
  seed({{"recording_enabled", "true"}});
  AfterFirstFrame first_frame;
  facilities_.after_first_frame = [&](std::function<void()> job) {
    first_frame.defer(std::move(job));
  };
  std::vector<std::string> started;
  facilities_.start_update_check = [&] { started.push_back("update check"); };
  facilities_.start_collector = [&] { started.push_back("collector"); };
  facilities_.start_scheduler = [&]() -> Result<runtime::TaskHandle> {
    started.push_back(app_.try_state<sync::SyncTask>() ? "scheduler after sync" : "scheduler");
    return fail_other("none here");
  };
  ASSERT_TRUE(run());
  // What the page reads is there; nothing of the tasks is.
  EXPECT_NE(app_.try_state<app::Db>(), nullptr);
  EXPECT_NE(app_.try_state<platform::TrayIcon>(), nullptr);
  EXPECT_NE(app_.try_state<control::ControlContext>(), nullptr);
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(app_.try_state<sync::SyncTask>(), nullptr);

  first_frame.release();
  EXPECT_EQ(started,
            (std::vector<std::string>{"update check", "collector", "scheduler after sync"}));
  EXPECT_NE(app_.try_state<sync::SyncTask>(), nullptr);
  EXPECT_EQ(errors_, "");
}

// Another installation of this computer's name holds its folder in the sync folder: the first
// pass of the sync task does not write there, and the tray's tooltip says so and where to look.
TEST_F(SetupTest, ARefusedSyncPassIsToldInTheTooltip) {
  km::testing::ScopedEnv name("COMPUTERNAME", "PC1");
  km::testing::TempDir shared;
  std::filesystem::create_directories(shared.path() / "PC1");
  std::ofstream(shared.path() / ".kestrowmark-sync") << "kestrowmark-sync\n";
  std::ofstream(shared.path() / "PC1/.kestrowmark-device") << "another\ngeneration 4\n";
  seed({{"sync_enabled", "true"}, {"sync_folder", shared.path().string()}, {"language", "en"}});
  std::shared_ptr<platform::fake::FakeTrayIcon> icon;
  facilities_.build_tray_icon = [&](util::Lang,
                                    bool) -> Result<std::shared_ptr<platform::TrayIcon>> {
    icon = std::make_shared<platform::fake::FakeTrayIcon>();
    return icon;
  };
  ASSERT_TRUE(run());
  ASSERT_TRUE(icon);
  const std::string told =
      "Kestrowmark\nSync is not publishing this computer's records. See Settings › General";
  for (int i = 0; i < 500 && icon->tooltip() != told; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(icon->tooltip(), told);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared.path() / "PC1"), {}), 1)
      << "only the other installation's claim";
}

// What writes waits for the file's check as well: the login entry's setting, the sync pass and
// the scheduler; the collector starts at the first frame and keeps its samples meanwhile.
TEST_F(SetupTest, TheStartsWritesWaitForTheFileCheck) {
  seed({{"recording_enabled", "true"}, {"autostart", "false"}});
  AfterFirstFrame first_frame, checked;
  facilities_.after_first_frame = [&](std::function<void()> job) {
    first_frame.defer(std::move(job));
  };
  facilities_.after_database_check = [&](std::function<void()> job) {
    checked.defer(std::move(job));
  };
  std::vector<std::string> started;
  facilities_.start_collector = [&] { started.push_back("collector"); };
  facilities_.start_scheduler = [&]() -> Result<runtime::TaskHandle> {
    started.push_back("scheduler");
    return fail_other("none here");
  };
  ASSERT_TRUE(run());
  first_frame.release();
  EXPECT_EQ(started, std::vector<std::string>{"collector"});
  EXPECT_EQ(app_.try_state<sync::SyncTask>(), nullptr);
  EXPECT_TRUE(autostart_.calls().empty());

  checked.release();
  EXPECT_EQ(started, (std::vector<std::string>{"collector", "scheduler"}));
  EXPECT_NE(app_.try_state<sync::SyncTask>(), nullptr);
  EXPECT_EQ(autostart_.calls(), std::vector<std::string>{"disable"});
}

TEST_F(SetupTest, WithoutADataFolderTheDialogNamesAnUnknownPlace) {
  app::App app(nullptr, {});
  ASSERT_TRUE(setup_app(app, {"kestrowmark"}, facilities_));
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_TRUE(dialogs_.messages[0].second.find("データの場所:\n(不明)\n") != std::string::npos);
  EXPECT_EQ(exit_codes_, std::vector<int>{1});
}

TEST_F(SetupTest, TheLoginEntryFollowsTheSettingAndTheSettingFollowsTheSystem) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;  // none: the row is missing
    bool enable_fails;
    bool disable_fails;
    std::vector<std::string> calls;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"true, created", "true", false, false, {"enable"}, "true"},
      {"true, creation fails", "true", true, false, {"enable"}, "false"},
      {"missing row behaves as true", std::nullopt, false, false, {"enable"}, std::nullopt},
      {"missing row, creation fails", std::nullopt, true, false, {"enable"}, "false"},
      {"capitalised TRUE removes the entry", "TRUE", false, false, {"disable"}, "TRUE"},
      {"a digit removes the entry", "1", false, false, {"disable"}, "1"},
      {"removal fails", "false", false, true, {"disable"}, "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    km::testing::TempDir dir;
    auto conn = model::open_database(dir.path());
    ASSERT_TRUE(conn);
    if (c.stored) {
      ASSERT_TRUE(storage::set_setting(*conn, "autostart", *c.stored));
    } else {
      ASSERT_TRUE(storage::delete_setting(*conn, "autostart"));
    }
    // An entry left from before, so removal really has something to remove.
    platform::fake::FakeAutostart autostart(c.disable_fails);
    autostart.script({.fail_enable = c.enable_fails, .fail_disable = c.disable_fails});
    sync_autostart(*conn, autostart);
    EXPECT_EQ(autostart.calls(), c.calls);
    EXPECT_EQ(storage::get_setting(*conn, "autostart").value(), c.after);
  }
}

TEST_F(SetupTest, ASettingThatCannotBeReadLeavesTheLoginEntryAlone) {
  auto conn = model::open_database(data_dir());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute("DROP TABLE settings"));
  platform::fake::FakeAutostart autostart;
  sync_autostart(*conn, autostart);
  EXPECT_TRUE(autostart.calls().empty());
}

TEST_F(SetupTest, AFailedQuestionLeavesTheSettingAlone) {
  seed({{"autostart", "true"}});
  autostart_.script({.fail_enable = true, .fail_query = true});
  ASSERT_TRUE(run());
  EXPECT_EQ(stored("autostart"), "true");
}

TEST_F(SetupTest, AHotkeyOfSpacesIsNoHotkeyAndNoMessage) {
  seed({{"stopwatch_hotkey", " \t\u3000 "}});
  ASSERT_TRUE(run());
  EXPECT_TRUE(shortcuts_.registered().empty());
  EXPECT_EQ(errors_, "");
}

TEST_F(SetupTest, TheHotkeyIsTrimmedBeforeRegistering) {
  seed({{"stopwatch_hotkey", "\u3000Control+Alt+K \n"}});
  ASSERT_TRUE(run());
  EXPECT_EQ(shortcuts_.registered(), std::vector<std::string>{"Control+Alt+K"});
}

TEST_F(SetupTest, AHotkeyTakenElsewhereIsReportedAndStartUpGoesOn) {
  shortcuts_.refuse("Control+Shift+S");
  ASSERT_TRUE(run());
  EXPECT_EQ(errors_, "ストップウォッチのホットキー登録に失敗: shortcut Control+Shift+S is taken\n");
  EXPECT_NE(app_.try_state<platform::TrayIcon>(), nullptr);
}

TEST_F(SetupTest, TheTrayFollowsTheRecordingFlagAndTheLanguage) {
  seed({{"recording_enabled", "true"}, {"language", "de"}});
  ASSERT_TRUE(run());
  EXPECT_EQ(menu_recording_, true);
  EXPECT_EQ(menu_lang_, util::Lang::De);
}

TEST_F(SetupTest, AStopwatchLeftRunningShowsInTheTooltip) {
  struct Case {
    const char* tag;
    const char* language;
    const char* tooltip;
  };
  const Case cases[] = {
      {"work", "en", "Kestrowmark ⏱ work"},
      {"", "en", nullptr},  // the language's word for measuring stands in
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    km::testing::TempDir dir;
    {
      auto conn = model::open_database(dir.path());
      ASSERT_TRUE(conn);
      ASSERT_TRUE(storage::set_setting(*conn, "language", c.language));
      ASSERT_TRUE(
          conn->run("INSERT INTO timer_sessions(start, end, tag, note, created_at) VALUES (100, "
                    "NULL, ?1, NULL, 100)",
                    std::string(c.tag)));
    }
    std::shared_ptr<platform::fake::FakeTrayIcon> icon;
    auto f = facilities_;
    f.build_tray_icon = [&](util::Lang, bool) -> Result<std::shared_ptr<platform::TrayIcon>> {
      icon = std::make_shared<platform::fake::FakeTrayIcon>();
      return icon;
    };
    app::App app(nullptr, dir.path());
    ASSERT_TRUE(setup_app(app, {"kestrowmark"}, f));
    ASSERT_TRUE(icon);
    std::string expected =
        c.tooltip ? c.tooltip : platform::tray_tooltip(util::Lang::En, std::string());
    EXPECT_EQ(icon->tooltip(), expected);
  }
}

// A stored value the start cannot read ends the start with its dialog, which names the
// setting; nothing is built and the file keeps the value for the user to see.
TEST_F(SetupTest, ASettingThatCannotBeReadIsNamedInTheDialog) {
  struct Case {
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"categories", "{not json"},
      {"exclude_apps", "[1,"},
      {"exclude_rules", "{\"not\":\"a list\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    km::testing::TempDir dir;
    {
      auto conn = model::open_database(dir.path());
      ASSERT_TRUE(conn);
      ASSERT_TRUE(storage::set_setting(*conn, c.key, c.value));
    }
    platform::fake::FakeDialogs dialogs;
    platform::fake::FakeGlobalShortcut shortcuts;
    auto f = facilities_;
    f.dialogs = &dialogs;
    f.shortcuts = &shortcuts;
    std::vector<int> exits;
    f.request_exit = [&](int code) { exits.push_back(code); };
    app::App app(nullptr, dir.path());
    ASSERT_TRUE(setup_app(app, {"kestrowmark"}, f));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const std::string& text = dialogs.messages[0].second;
    EXPECT_NE(text.find(std::string("設定「") + c.key + "」"), std::string::npos) << text;
    EXPECT_NE(text.find((dir.path() / "kestrowmark.db").string()), std::string::npos) << text;
    EXPECT_EQ(text.find("退避または削除"), std::string::npos) << text;
    EXPECT_EQ(exits, std::vector<int>{1});
    EXPECT_EQ(app.try_state<app::Db>(), nullptr);
    EXPECT_EQ(app.try_state<platform::TrayToggleItem>(), nullptr);
    EXPECT_TRUE(shortcuts.registered().empty());
    auto conn = model::open_database(dir.path());
    ASSERT_TRUE(conn);
    EXPECT_EQ(storage::get_setting(*conn, c.key).value(), c.value);
  }
}

// Another program holding the database at the start is no damaged file: the start says the
// file is in use, and pressing "try again" once the other program let go starts as usual. The
// lock may come before the open or just after it (the reads of the start then wait for it).
TEST_F(SetupTest, ADatabaseInUseAsksToTryAgainAndThenStarts) {
  for (const bool locked_after_open : {false, true}) {
    SCOPED_TRACE(locked_after_open ? "locked after the open" : "locked before the open");
    km::testing::TempDir dir;
    {
      auto conn = model::open_database(dir.path());
      ASSERT_TRUE(conn);
      ASSERT_TRUE(storage::set_setting(*conn, "recording_enabled", "true"));
      ASSERT_TRUE(storage::set_setting(*conn, "autostart", "false"));
    }
    auto other = sqlite::Connection::open(dir.path() / "kestrowmark.db");
    ASSERT_TRUE(other);
    if (!locked_after_open) {
      ASSERT_TRUE(other->execute("BEGIN EXCLUSIVE"));
    }
    platform::fake::FakeDialogs dialogs;
    platform::fake::FakeAutostart autostart;
    dialogs.on_ask = [&] {
      // What the user does before pressing the button: the other program ends its work.
      EXPECT_TRUE(other->execute("ROLLBACK"));
      return true;
    };
    auto f = facilities_;
    f.dialogs = &dialogs;
    f.autostart = &autostart;
    if (locked_after_open) {
      f.open_database = [&]() -> Result<sqlite::Connection> {
        auto conn = model::open_database(dir.path());
        EXPECT_TRUE(other->execute("BEGIN EXCLUSIVE"));
        return conn;
      };
    }
    int collectors = 0;
    f.start_collector = [&] { ++collectors; };
    std::vector<int> exits;
    f.request_exit = [&](int code) { exits.push_back(code); };
    std::optional<bool> tray_recording;
    f.build_tray_menu = [&](util::Lang, bool recording) -> Result<platform::TrayMenuParts> {
      tray_recording = recording;
      return platform::TrayMenuParts{std::make_shared<platform::fake::FakeTrayToggleItem>(),
                                     std::make_shared<platform::fake::FakeTrayMenu>()};
    };
    app::App app(nullptr, dir.path());
    ASSERT_TRUE(setup_app(app, {"kestrowmark"}, f));
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_NE(dialogs.questions[0].find("別のプログラムが使用中"), std::string::npos);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(exits.empty());
    ASSERT_NE(app.try_state<app::Db>(), nullptr);
    // Recording is on as stored, and the login entry follows the stored "false".
    EXPECT_EQ(tray_recording, true);
    EXPECT_EQ(collectors, 1);
    EXPECT_EQ(autostart.calls(), std::vector<std::string>{"disable"});
  }
}

// Declining to try again ends the start without the damaged-file advice, and without writing
// the login entry or anything else.
TEST_F(SetupTest, ADatabaseInUseThatTheUserGivesUpOnEndsTheStartUntouched) {
  seed({{"autostart", "false"}});
  auto other = sqlite::Connection::open(data_dir() / "kestrowmark.db");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->execute("BEGIN EXCLUSIVE"));
  dialogs_.ask_answer = false;
  ASSERT_TRUE(run());
  EXPECT_EQ(dialogs_.questions.size(), 1u);
  EXPECT_TRUE(dialogs_.messages.empty());
  EXPECT_EQ(exit_codes_, std::vector<int>{1});
  EXPECT_EQ(app_.try_state<app::Db>(), nullptr);
  EXPECT_TRUE(autostart_.calls().empty());
  EXPECT_TRUE(shortcuts_.registered().empty());
}

// A file whose events table has a damaged page is refused before anything is written into it,
// and the start shows the damaged-file dialog; the file's bytes stay as they were.
TEST_F(SetupTest, ADamagedEventsTableIsRefusedAndTheFileStaysAsItWas) {
  const auto path = data_dir() / "kestrowmark.db";
  km::testing::write_damaged_database(data_dir());
  auto read_all = [&] { return km::testing::slurp(path); };
  const std::string before = read_all();
  EXPECT_FALSE(model::open_database(data_dir()));
  ASSERT_TRUE(run());
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_NE(dialogs_.messages[0].second.find("退避または削除"), std::string::npos)
      << dialogs_.messages[0].second;
  EXPECT_TRUE(dialogs_.questions.empty());
  EXPECT_EQ(exit_codes_, std::vector<int>{1});
  EXPECT_EQ(app_.try_state<app::Db>(), nullptr);
  EXPECT_TRUE(read_all() == before);
}

TEST_F(SetupTest, ATrayThatCannotBeBuiltEndsStartUp) {
  menu_fails_ = true;
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().detail, "menu");
  EXPECT_EQ(app_.try_state<platform::TrayToggleItem>(), nullptr);
  EXPECT_NE(app_.try_state<app::Db>(), nullptr);
}

TEST_F(SetupTest, TheStartLinkIsHandledAndLaterStartsAreHeard) {
  ASSERT_TRUE(run({"kestrowmark", "kestrowmark://settings"}));
  EXPECT_EQ(window_->raises(), 1);
  EXPECT_EQ(events_->payloads("deep-link"), std::vector<nlohmann::json>{"settings"});
  auto links = app_.try_state<deeplink::DeepLinks>();
  ASSERT_NE(links, nullptr);
  EXPECT_EQ(links->current(), "kestrowmark://settings");

  // A second start reaches the listener the sequence installed.
  deeplink::on_second_instance(deep_link_targets(app_),
                               std::vector<std::string>{"kestrowmark", "KESTROWMARK:settings"},
                               "/");
  EXPECT_EQ(events_->payloads("deep-link").size(), 2u);
  EXPECT_EQ(window_->raises(), 3);  // the link's raise, then the second start's own
}

TEST_F(SetupTest, AStartWithoutExactlyOneLinkOfTheSchemeAnnouncesNothing) {
  const std::vector<std::vector<std::string>> starts = {
      {"kestrowmark", "kestrowmark://settings", "--extra"},
      {"kestrowmark", "kestrowmarkx://settings"},
      {"kestrowmark", "--automation"},
      {"kestrowmark"},
  };
  for (const auto& args : starts) {
    SCOPED_TRACE(args.size() > 1 ? args[1] : "<none>");
    km::testing::TempDir dir;
    auto events = std::make_shared<platform::fake::RecordingEvents>();
    auto window = std::make_shared<platform::fake::FakeWindow>();
    app::App app(events, dir.path());
    app.manage<platform::MainWindow>(window);
    ASSERT_TRUE(setup_app(app, args, facilities_));
    EXPECT_TRUE(events->payloads("deep-link").empty());
    EXPECT_EQ(window->raises(), 0);
    EXPECT_EQ(app.try_state<deeplink::DeepLinks>()->current(), std::nullopt);
  }
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_white_space("  a b  "), "a b");
  EXPECT_EQ(trim_white_space("\u3000\u00a0Control+S\u2003\n"), "Control+S");
  EXPECT_EQ(trim_white_space("\u3000"), "");
  EXPECT_EQ(trim_white_space(""), "");
  EXPECT_EQ(trim_white_space("日本\u3000語"), "日本\u3000語");
}

}  // namespace
}  // namespace km::main
