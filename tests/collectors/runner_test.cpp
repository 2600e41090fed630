#include "collectors/runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "app/app_state.h"
#include "storage/event_repo.h"
#include "storage/input_metrics_repo.h"
#include "storage/own_device.h"
#include "storage/screenshot_repo.h"
#include "storage/sqlite.h"
#include "support/collector_fixture.h"
#include "support/log_capture.h"

namespace km::collectors {
namespace {

using km::testing::must;
using platform::ForegroundWindow;
using platform::fake::FakeScreenCapture;
using platform::fake::solid_image;
using storage::StoredEvent;

constexpr int64_t T0 = km::testing::CollectorFixture::kStartSecs;

class RunnerTest : public km::testing::CollectorFixture {
 protected:
  // Runs the loop on this thread for `ticks` ticks; `between(n)` runs after tick n. Each sleep
  // ends `woken_early_ms` before its time, as two clocks read apart may show it.
  void run(int ticks, std::function<void(int)> between = {}, int64_t woken_early_ms = 0) {
    int done = 0;
    collector_sleep_ = [&](std::stop_token, std::chrono::milliseconds d) {
      clock_.advance_ms(d.count() - woken_early_ms);
      ++done;
      if (done >= ticks) return false;
      if (between) between(done);
      return true;
    };
    std::stop_source stop;
    collector_loop(collector_deps(), stop.get_token());
  }
  void show(std::string app, std::string title) {
    windows_->set_window(ForegroundWindow{std::move(app), std::move(title), 4242, 99});
  }
  // The bucket's events without their ids (shared by all buckets).
  std::vector<StoredEvent> events(const char* bucket) {
    auto guard = db_->lock();
    auto found = must(storage::events_of_bucket(guard.conn(), bucket));
    for (auto& event : found) event.id = 0;
    return found;
  }
  std::vector<storage::InputMetric> input_rows() {
    auto guard = db_->lock();
    return must(storage::input_metrics_between(guard.conn(), 0, INT64_MAX));
  }
  std::vector<storage::ScreenshotRecord> screenshot_rows() {
    auto guard = db_->lock();
    return must(storage::screenshots_in_range(guard.conn(), 0, INT64_MAX));
  }
  // Two monitors, with the window show() puts in front focused on them.
  void two_monitors() {
    screen_->set_monitors(std::vector<FakeScreenCapture::Monitor>{
        {{0, 0, 4, 4}, solid_image(4, 4, 1)}, {{4, 0, 4, 4}, solid_image(4, 4, 2)}});
    screen_->set_windows(std::vector<FakeScreenCapture::Window>{{99, true}});
  }
};

TEST_F(RunnerTest, SamplesMergeIntoEventsWithOneInputRowPerTick) {
  show("code", "main.cpp");
  run(5, [&](int tick) {
    if (tick == 1) input_->counts()->keys += 3;
    if (tick == 3) {
      show("chromium", "Docs - Chromium");
      input_->counts()->clicks += 1;
      input_->counts()->move_px += 40;
    }
  });
  EXPECT_EQ(events("kestrowmark-window_PC1"),
            (std::vector<StoredEvent>{
                {0, T0, T0 + 10, R"({"app":"code","title":"main.cpp"})"},
                {0, T0 + 15, T0 + 20, R"({"app":"chromium","title":"Docs - Chromium"})"}}));
  auto away = events("kestrowmark-afk_PC1");
  ASSERT_EQ(away.size(), 1u);
  EXPECT_EQ(away[0].starttime, T0);
  EXPECT_EQ(away[0].endtime, T0 + 20);
  EXPECT_EQ(away[0].data, R"({"status":"not-afk"})");

  constexpr int64_t M0 = T0 * 1000;
  EXPECT_EQ(input_rows(), (std::vector<storage::InputMetric>{{M0, M0, 0, 0, 0},
                                                             {M0, M0 + 5000, 3, 0, 0},
                                                             {M0 + 5000, M0 + 10000, 0, 0, 0},
                                                             {M0 + 10000, M0 + 15000, 0, 1, 40},
                                                             {M0 + 15000, M0 + 20000, 0, 0, 0}}));
  EXPECT_EQ(input_->running(), 0) << "the input counter stops with the loop";
}

// The device name is taken once: a start after the host name changed records into the same
// buckets, not a second device's.
TEST_F(RunnerTest, AStartUnderAnotherHostNameRecordsIntoTheKeptBuckets) {
  show("code", "main.cpp");
  run(2);
  km::testing::ScopedEnv renamed("COMPUTERNAME", "PC1-renamed");
  run(2);
  EXPECT_EQ(events("kestrowmark-window_PC1"),
            (std::vector<StoredEvent>{{0, T0, T0 + 15, R"({"app":"code","title":"main.cpp"})"}}));
  auto guard = db_->lock();
  EXPECT_EQ(
      km::testing::query_int(guard.conn(), "SELECT COUNT(*) FROM buckets WHERE id LIKE '%renamed'"),
      0);
}

// The device is given a new name while recording (to go on beside another computer of its name
// in the sync folder): what follows goes into the new name's buckets, with what came before, and
// the old buckets are not made again.
TEST_F(RunnerTest, ARenameWhileRecordingMovesTheWritesToTheNewBuckets) {
  show("code", "main.cpp");
  run(4, [&](int tick) {
    if (tick != 2) return;
    auto guard = db_->lock();
    must(sqlite::in_transaction(guard.conn(),
                                [&] { return storage::rename_own_device(guard.conn(), "PC1-2"); }));
  });
  EXPECT_EQ(events("kestrowmark-window_PC1-2"),
            (std::vector<StoredEvent>{{0, T0, T0 + 15, R"({"app":"code","title":"main.cpp"})"}}));
  auto guard = db_->lock();
  EXPECT_EQ(km::testing::query_int(
                guard.conn(), "SELECT COUNT(*) FROM buckets WHERE id LIKE '%\\_PC1' ESCAPE '\\'"),
            0);
}

TEST_F(RunnerTest, InputCountsOfAFailedInsertGoIntoTheNextRow) {
  show("code", "main.cpp");
  auto exec = [&](const char* sql) {
    auto guard = db_->lock();
    must(guard.conn().execute(sql));
  };
  run(3, [&](int tick) {
    if (tick == 1) {
      input_->counts()->keys += 3;
      input_->counts()->move_px += 7;
      exec(
          "CREATE TRIGGER refuse_input BEFORE INSERT ON input_metrics "
          "BEGIN SELECT RAISE(ABORT, 'input refused'); END");
    }
    if (tick == 2) {
      exec("DROP TRIGGER refuse_input");
      input_->counts()->keys += 1;
    }
  });
  constexpr int64_t M0 = T0 * 1000;
  EXPECT_EQ(input_rows(),
            (std::vector<storage::InputMetric>{{M0, M0, 0, 0, 0}, {M0, M0 + 10000, 4, 0, 7}}));
}

TEST_F(RunnerTest, NoticesAreNumberedAndPacedAtTwiceTheInterval) {
  show("code", "main.cpp");
  run(6);
  auto notices = events_->payloads("today-data-changed");
  ASSERT_EQ(notices.size(), 3u);
  for (size_t i = 0; i < notices.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(notices[i]["seq"], i + 1);
    EXPECT_EQ(notices[i]["changed_at_ms"], (T0 + 10 * int64_t(i)) * 1000);
    EXPECT_EQ(notices[i]["activity"], true);
    EXPECT_EQ(notices[i]["screenshots"], false);
    EXPECT_EQ(notices[i]["logical_date"], "2025-12-06");
  }
  // A new run numbers its notices from 1 again.
  run(1);
  EXPECT_EQ(events_->payloads("today-data-changed").back()["seq"], 1);
}

TEST_F(RunnerTest, BrowserPagesBecomeWebEvents) {
  show("chromium", "Repo - Chromium");
  fields_->set_fields({{"github.com/org/repo?tab=x", false}}, "Repo - Chromium");
  run(2);
  EXPECT_EQ(events("kestrowmark-web_PC1"),
            (std::vector<StoredEvent>{
                {0, T0, T0 + 5, R"({"domain":"github.com","title":"Repo - Chromium"})"}}));

  set("web_capture_url_path", "true");
  run(1);
  EXPECT_EQ(
      events("kestrowmark-web_PC1").back().data,
      R"({"domain":"github.com","title":"Repo - Chromium","url":"https://github.com/org/repo"})");

  set("web_capture_enabled", "false");
  size_t before = events("kestrowmark-web_PC1").size();
  run(2);
  EXPECT_EQ(events("kestrowmark-web_PC1").size(), before) << "capture off: no web events";
  EXPECT_EQ(events("kestrowmark-window_PC1").back().endtime, clock_.now_secs() - 5);
}

TEST_F(RunnerTest, ExcludedWindowsAndPagesWriteNothingAndAreNotPhotographed) {
  set("screenshot_enabled", "true");
  two_monitors();
  set("screenshot_scope", "all_monitors");
  set("exclude_rules", R"([{"field":"app","match_type":"contains","value":"slack"},)"
                       R"({"field":"domain","match_type":"contains","value":"bank.example"}])");
  show("Slack", "general");
  run(2);
  show("chromium", "Account - Chromium");
  fields_->set_fields({{"www.bank.example/account", false}}, "Account - Chromium");
  run(2);
  EXPECT_TRUE(events("kestrowmark-window_PC1").empty());
  EXPECT_TRUE(events("kestrowmark-web_PC1").empty());
  EXPECT_TRUE(screenshot_rows().empty());
  EXPECT_EQ(screen_->captures(), 0);
  EXPECT_EQ(events("kestrowmark-afk_PC1").size(), 1u) << "the away record is never excluded";
  EXPECT_EQ(input_rows().size(), 4u);
}

TEST_F(RunnerTest, PrivateBrowserWindowsWriteNothingAndAreNotPhotographed) {
  set("screenshot_enabled", "true");
  two_monitors();
  set("screenshot_scope", "all_monitors");
  fields_->set_fields({{"example.com", false}}, "Example - Chromium");
  show("chromium", "Example - Chromium (Incognito)");
  run(1);
  // Chromium on Linux: the private window's title does not tell, its frame name does.
  show("chromium", "Example - Chromium");
  fields_->set_fields({{"example.com", false}}, "Example - Chromium (Incognito)");
  run(1);
  EXPECT_TRUE(events("kestrowmark-window_PC1").empty());
  EXPECT_TRUE(events("kestrowmark-web_PC1").empty());
  EXPECT_EQ(screen_->captures(), 0);
  EXPECT_EQ(events("kestrowmark-afk_PC1").size(), 1u);
}

TEST_F(RunnerTest, ABrowserWindowOfUnknownPrivacyIsRecordedByItsProgramOnly) {
  set("screenshot_enabled", "true");
  set("screenshot_interval", "5");
  set("screenshot_scope", "all_monitors");
  two_monitors();
  auto browser_window = [&](const char* title, uint64_t handle) {
    windows_->set_window(ForegroundWindow{"chromium", title, 4242, handle});
    screen_->set_windows(std::vector<FakeScreenCapture::Window>{{handle, true}});
  };
  browser_window("Mail - Chromium", 1);
  fields_->set_fields({{"mail.example.com", false}}, "Mail - Chromium (Incognito)");
  run(4, [&](int tick) {
    // The browser stops answering the accessibility bus: the private window stays private,
    // and a window it never answered for may be private too.
    if (tick == 1) fields_->set_frame(std::nullopt);
    if (tick == 2) browser_window("Docs - Chromium", 2);
    if (tick == 3) fields_->set_fields({{"docs.example.com", false}}, "Docs - Chromium");
  });
  EXPECT_EQ(events("kestrowmark-window_PC1"),
            (std::vector<StoredEvent>{
                {0, T0 + 10, T0 + 10, R"({"app":"chromium","title":""})"},
                {0, T0 + 15, T0 + 15, R"({"app":"chromium","title":"Docs - Chromium"})"}}));
  auto pages = events("kestrowmark-web_PC1");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].starttime, T0 + 15);
  auto shots = screenshot_rows();
  ASSERT_EQ(shots.size(), 2u) << "the last tick only, two monitors";
  EXPECT_EQ(shots[0].title, "Docs - Chromium");
}

TEST_F(RunnerTest, WhileDomainRulesExistABrowserWhosePageCannotBeReadIsNotPhotographed) {
  set("screenshot_enabled", "true");
  set("screenshot_interval", "5");
  set("screenshot_scope", "all_monitors");
  two_monitors();
  auto shots = [&] { return screenshot_rows().size(); };
  // Chromium started without its accessibility tree: the frame is there, the address is not.
  show("chromium", "Bank - Chromium");
  fields_->set_fields({}, "Bank - Chromium");
  run(1);
  EXPECT_EQ(shots(), 2u) << "no domain rule: nothing to test the page against";

  set("exclude_rules", R"([{"field":"domain","match_type":"contains","value":"bank.example"}])");
  run(1);
  EXPECT_EQ(shots(), 2u);
  EXPECT_EQ(events("kestrowmark-window_PC1").back().endtime, clock_.now_secs() - 5)
      << "the window is still recorded";
  show("code", "main.cpp");
  run(1);
  EXPECT_EQ(shots(), 4u) << "other programs are photographed";
  show("chromium", "Docs - Chromium");
  fields_->set_fields({{"docs.example.org", false}}, "Docs - Chromium");
  run(1);
  EXPECT_EQ(shots(), 6u) << "a page that can be read is tested and photographed";
}

// Ctrl+L over a shown page and an address typed without Enter: the field holds the typed text
// (or the browser's completion of it) while the page stays. The page shown is what is recorded,
// also once the focus went back to the page with the typed text left in the field.
TEST_F(RunnerTest, TextTypedInTheAddressFieldIsNotTheVisitedPage) {
  set("web_capture_url_path", "true");
  show("chromium", "News - Chromium");
  fields_->set_fields({{"news.example.org/today", false}}, "News - Chromium");
  fields_->set_documents({"https://news.example.org/today"});
  run(5, [&](int tick) {
    if (tick == 1) fields_->type_in_address_field("my-divorce-lawyer.example/consult");
    if (tick == 3) fields_->leave_address_field();
  });
  EXPECT_EQ(
      events("kestrowmark-web_PC1"),
      (std::vector<StoredEvent>{
          {0, T0, T0 + 20,
           R"({"domain":"example.org","title":"News - Chromium","url":"https://news.example.org/today"})"}}));
  EXPECT_EQ(events("kestrowmark-window_PC1").size(), 1u);
}

// The typed text is never judged by a domain rule in place of the page: with nothing read
// before it, the page is not known, and the window is recorded by its program only.
TEST_F(RunnerTest, AWindowWhoseAddressFieldIsBeingEditedFromTheStartHasNoKnownPage) {
  set("screenshot_enabled", "true");
  set("screenshot_interval", "5");
  set("screenshot_scope", "all_monitors");
  two_monitors();
  set("exclude_rules", R"([{"field":"domain","match_type":"contains","value":"bank.example"}])");
  show("chromium", "Account - Chromium");
  fields_->set_fields({{"", false}}, "Account - Chromium");
  fields_->set_documents({"https://www.bank.example/account"});
  fields_->type_in_address_field("news.example.org");
  run(1);
  fields_->leave_address_field();
  run(1);
  EXPECT_EQ(events("kestrowmark-window_PC1"),
            (std::vector<StoredEvent>{{0, T0, T0 + 5, R"({"app":"chromium","title":""})"}}));
  EXPECT_TRUE(events("kestrowmark-web_PC1").empty());
  EXPECT_EQ(screen_->captures(), 0);
}

// A browser's window comes to the front before its page can be read (the browser is busy
// building it): while a domain rule exists, its first samples name the program only.
TEST_F(RunnerTest, WhileDomainRulesExistABrowserWindowWhosePageIsNotReadYetHasNoTitle) {
  set("exclude_rules", R"([{"field":"domain","match_type":"contains","value":"bank.example"}])");
  show("chromium", "Account - Chromium");
  fields_->set_fields({}, "Account - Chromium");
  run(3, [&](int tick) {
    if (tick == 1) fields_->set_fields({{"www.bank.example/account", false}}, "Account - Chromium");
  });
  EXPECT_EQ(events("kestrowmark-window_PC1"),
            (std::vector<StoredEvent>{{0, T0, T0, R"({"app":"chromium","title":""})"}}));
  EXPECT_TRUE(events("kestrowmark-web_PC1").empty());
}

// A browser in a pid namespace of its own (as sandboxes run it) showing an app window, where the
// system cannot name its process: the window's instance is made from its page's address, its
// class is the browser's. Such a window is judged as the browser's, since it may be private or
// show an excluded site, and is not named by the address its instance carries. A distribution's
// build of the browser, known by its executable, is judged as the browser too.
TEST_F(RunnerTest, AWindowWhoseClassNamesABrowserIsJudgedAsTheBrowsers) {
  set("screenshot_enabled", "true");
  set("screenshot_interval", "5");
  set("screenshot_scope", "all_monitors");
  two_monitors();
  set("exclude_rules", R"([{"field":"domain","match_type":"contains","value":"bank.localhost"}])");
  fields_->set_fields({{"bank.localhost/index.html", false}}, "Bank - Chromium (Incognito)");
  windows_->set_window(ForegroundWindow{"bank.localhost__index.html", "Bank", 0, 99,
                                        platform::AppSource::WindowClass, "Chromium-browser"});
  run(2);
  windows_->set_window(ForegroundWindow{"chromium-browser", "Bank - Chromium", 4242, 99,
                                        platform::AppSource::Process, "Chromium-browser"});
  run(1);
  EXPECT_EQ(
      events("kestrowmark-window_PC1"),
      (std::vector<StoredEvent>{{0, T0, T0 + 5, R"({"app":"Chromium-browser","title":""})"}}));
  EXPECT_TRUE(events("kestrowmark-web_PC1").empty());
  EXPECT_EQ(screen_->captures(), 0);
}

// A sandboxed web app with a class of its own, whose process the system names as a browser: it is
// judged as that browser's, so until its page is read it is recorded without its title and not
// photographed, and once the page is read a domain rule keeps it out. An ordinary program in a
// sandbox keeps its title.
TEST_F(RunnerTest, AWindowMadeByABrowsersProcessIsJudgedAsTheBrowsers) {
  set("screenshot_enabled", "true");
  set("screenshot_interval", "5");
  set("screenshot_scope", "all_monitors");
  two_monitors();
  set("exclude_rules", R"([{"field":"domain","match_type":"contains","value":"bank.example"}])");
  const ForegroundWindow notes{"bank.example__a2",
                               "Bank account balance",
                               2,
                               99,
                               platform::AppSource::WindowClass,
                               "Notes",
                               4242,
                               "chromium"};
  const ForegroundWindow shell{
      "xterm", "root@host: ~", 0, 99, platform::AppSource::WindowClass, "XTerm", 4343, "xterm"};
  windows_->set_window(notes);
  fields_->set_fields({}, "Bank account balance");
  run(4, [&](int tick) {
    if (tick == 1) fields_->set_fields({{"bank.example/a2", false}}, "Bank account balance");
    if (tick == 3) windows_->set_window(shell);
  });
  EXPECT_EQ(events("kestrowmark-window_PC1"),
            (std::vector<StoredEvent>{
                {0, T0, T0, R"({"app":"chromium","title":""})"},
                {0, T0 + 15, T0 + 15, R"({"app":"xterm","title":"root@host: ~"})"}}));
  EXPECT_TRUE(events("kestrowmark-web_PC1").empty());
  ASSERT_EQ(screen_->captures(), 2) << "the shell's screen only";
  for (const auto& row : screenshot_rows()) EXPECT_EQ(row.app, "xterm");
}

// A tab switch from an excluded tab to another between the sample and its page read: the page
// read is the other tab's, so the sample's page is unknown, and the excluded tab's title is not
// recorded under the other tab's domain.
TEST_F(RunnerTest, ATabSwitchBetweenTheSampleAndItsPageLeavesThePageUnknown) {
  set("exclude_rules", R"([{"field":"domain","match_type":"contains","value":"bank.example"}])");
  const ForegroundWindow bank{"chromium", "Bank account balance 1234 EUR - Chromium", 4242, 99};
  const ForegroundWindow news{"chromium", "News - Chromium", 4242, 99};
  fields_->set_fields({{"news.example.org/today", false}}, "News - Chromium");
  windows_->show_in_turn({bank, news});
  run(2);
  EXPECT_EQ(events("kestrowmark-window_PC1"),
            (std::vector<StoredEvent>{
                {0, T0, T0, R"({"app":"chromium","title":""})"},
                {0, T0 + 5, T0 + 5, R"({"app":"chromium","title":"News - Chromium"})"}}));
  EXPECT_EQ(events("kestrowmark-web_PC1"),
            (std::vector<StoredEvent>{
                {0, T0 + 5, T0 + 5, R"({"domain":"example.org","title":"News - Chromium"})"}}));
}

TEST_F(RunnerTest, ScreenshotsAreTakenWhenDueAndStored) {
  set("screenshot_enabled", "true");
  set("screenshot_interval", "10");
  set("screenshot_scope", "all_monitors");
  two_monitors();
  show("code", "main.cpp");
  run(5);
  auto rows = screenshot_rows();
  ASSERT_EQ(rows.size(), 6u) << "ticks 1, 3 and 5, two monitors each";
  EXPECT_EQ(rows[0].captured_at, T0 * 1000);
  EXPECT_EQ(rows[0].path, "screenshots/2025-12-06/1765000000000_mon0.webp");
  EXPECT_EQ(rows[1].monitor, 1);
  EXPECT_EQ(rows[2].captured_at, (T0 + 10) * 1000);
  EXPECT_EQ(rows[0].app, "code");
  EXPECT_EQ(rows[0].title, "main.cpp");
  for (const auto& row : rows) EXPECT_TRUE(std::filesystem::exists(data_dir() / row.path));
  EXPECT_EQ(events_->payloads("today-data-changed").front()["screenshots"], true);
}

TEST_F(RunnerTest, NoScreenshotWhileAwayOrWithoutAWindow) {
  set("screenshot_enabled", "true");
  set("screenshot_interval", "5");
  set("screenshot_scope", "all_monitors");
  two_monitors();
  show("code", "main.cpp");
  set("afk_timeout", "0");  // every sample with an idle time is away
  run(2);
  EXPECT_EQ(events("kestrowmark-afk_PC1").back().data, R"({"status":"afk"})");
  windows_->set_window(std::nullopt);
  set("afk_timeout", "180");
  run(2);
  EXPECT_EQ(screen_->captures(), 0);
  EXPECT_EQ(events("kestrowmark-window_PC1").size(), 1u);
  EXPECT_EQ(events("kestrowmark-afk_PC1").size(), 2u);
  EXPECT_EQ(input_rows().size(), 4u);

  // Without an idle time the user counts as present.
  show("code", "main.cpp");
  windows_->set_idle_ms(std::nullopt);
  run(1);
  EXPECT_EQ(screen_->captures(), 2);
}

// An X server without MIT-SCREEN-SAVER tells no idle time: the user counts as present in the
// record too, so that the day shows its time, and the log says why once.
TEST_F(RunnerTest, UnknownIdleTimeIsRecordedAsPresent) {
  show("code", "main.cpp");
  windows_->set_idle_ms(std::nullopt);
  km::testing::LogCapture log;
  run(3);
  EXPECT_EQ(events("kestrowmark-afk_PC1"),
            (std::vector<StoredEvent>{{0, T0, T0 + 10, R"({"status":"not-afk"})"}}));
  EXPECT_EQ(log.count("does not say how long the user has been idle"), 1);
}

// The window checked for privacy and exclusions is the one captured: another window that has
// come to the front since (a private one, say) is not.
TEST_F(RunnerTest, TheScreenshotIsOfTheCheckedWindow) {
  set("screenshot_enabled", "true");
  show("code", "main.cpp");
  screen_->set_windows(std::vector<FakeScreenCapture::Window>{{100, true}, {99, false}});
  run(1);
  EXPECT_EQ(screen_->captures(), 0);
  screen_->set_windows(std::vector<FakeScreenCapture::Window>{{100, false}, {99, true}});
  run(1);
  EXPECT_EQ(screen_->captures(), 1);
  EXPECT_EQ(screenshot_rows().size(), 1u);
}

// The browser shows the next page while its picture is taken: the picture is not kept under
// the title (nor the exclusion test) of the page before it. The next one is named by its own.
TEST_F(RunnerTest, AScreenshotIsNamedByTheTitleItWasTakenUnder) {
  set("screenshot_enabled", "true");
  set("screenshot_interval", "5");
  two_monitors();
  for (const char* scope : {"active_window", "all_monitors"}) {
    SCOPED_TRACE(scope);
    set("screenshot_scope", scope);
    show("chromium", "Inbox - Chromium");
    fields_->set_fields({{"mail.example.com/inbox", false}}, "Inbox - Chromium");
    screen_->on_capture([&] {
      show("chromium", "Bank statement - Chromium");
      fields_->set_fields({{"bank.example.com/statement", false}}, "Bank statement - Chromium");
    });
    run(1);
    EXPECT_TRUE(screenshot_rows().empty());
    EXPECT_TRUE(std::filesystem::is_empty(data_dir() / "screenshots/2025-12-06"));
    screen_->on_capture({});
    run(1);
    auto rows = screenshot_rows();
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) EXPECT_EQ(row.title, "Bank statement - Chromium");
    auto guard = db_->lock();
    must(guard->run("DELETE FROM screenshots"));
    std::filesystem::remove_all(data_dir() / "screenshots/2025-12-06");
  }
}

// A page whose title ticks (a clock, a counter) while its picture is taken is still the page
// checked: the picture is kept, named by the title after it, and judged on that title, also
// where the browser's tree shows the new title only a moment after the window does. What
// shows another page or process under the picture is not kept, and is taken at the next tick
// rather than a whole interval later.
TEST_F(RunnerTest, APageWhoseTitleTicksKeepsItsScreenshots) {
  set("screenshot_enabled", "true");
  set("screenshot_interval", "60");
  set("exclude_rules", R"([{"field":"title","match_type":"contains","value":"Private note"}])");
  screen_->set_windows(std::vector<FakeScreenCapture::Window>{{99, true}});
  struct Case {
    const char* what;
    std::function<void()> under_the_first_picture;
    std::vector<std::pair<int64_t, std::string>> rows;  // capture second, title
  };
  int reads_after = 0;
  const std::vector<Case> cases = {
      {"the title ticks, the browser's tree a moment behind it",
       [&] {
         show("chromium", "10:01 - Clock - Chromium");
         fields_->during_field_reads([&] {
           if (++reads_after == 2) {
             fields_->set_fields({{"clock.example.com", false}}, "10:01 - Clock - Chromium");
           }
         });
       },
       {{T0, "10:01 - Clock - Chromium"}}},
      {"the title ticks",
       [&] {
         show("chromium", "10:01 - Clock - Chromium");
         fields_->set_fields({{"clock.example.com", false}}, "10:01 - Clock - Chromium");
       },
       {{T0, "10:01 - Clock - Chromium"}}},
      {"the title ticks to an excluded one",
       [&] {
         show("chromium", "Private note - Chromium");
         fields_->set_fields({{"clock.example.com", false}}, "Private note - Chromium");
       },
       {}},
      {"another page",
       [&] {
         show("chromium", "Mail - Chromium");
         fields_->set_fields({{"mail.example.com", false}}, "Mail - Chromium");
       },
       {{T0 + 5, "Mail - Chromium"}}},
      {"another process",
       [&] {
         windows_->set_window(ForegroundWindow{"chromium", "10:01 - Clock - Chromium", 77, 99});
       },
       {{T0 + 5, "10:01 - Clock - Chromium"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    show("chromium", "10:00 - Clock - Chromium");
    fields_->set_fields({{"clock.example.com", false}}, "10:00 - Clock - Chromium");
    bool changed = false;
    screen_->on_capture([&] {
      if (!std::exchange(changed, true)) c.under_the_first_picture();
    });
    clock_.set_secs(T0);
    run(3);
    std::vector<std::pair<int64_t, std::string>> rows;
    for (const auto& row : screenshot_rows()) {
      rows.emplace_back(row.captured_at / 1000, row.title.value_or(""));
      EXPECT_TRUE(std::filesystem::exists(data_dir() / row.path));
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(data_dir() / "screenshots/2025-12-06"),
                      std::filesystem::directory_iterator()),
        static_cast<std::ptrdiff_t>(c.rows.size()))
        << "no file of a picture that was not kept";
    fields_->during_field_reads({});
    reads_after = 0;
    auto guard = db_->lock();
    must(guard->run("DELETE FROM screenshots"));
    std::filesystem::remove_all(data_dir() / "screenshots/2025-12-06");
  }
}

// A tick that takes its time (a slow picture of a large window) does not move the next one:
// ticks, and the screenshots due at each, keep their pace of one interval, also where the sleep
// between them reads a few milliseconds short.
TEST_F(RunnerTest, ATickThatTakesTimeKeepsThePaceOfTheTicks) {
  set("screenshot_enabled", "true");
  set("screenshot_interval", "5");
  show("code", "main.cpp");
  screen_->set_windows(std::vector<FakeScreenCapture::Window>{{99, true}});
  screen_->on_capture([&] { clock_.advance_ms(2000); });
  struct Case {
    int64_t woken_early_ms;
    std::vector<int64_t> taken;  // seconds after the first tick
  };
  for (const auto& c : {Case{0, {0, 5, 10}}, Case{3, {0, 4, 9}}}) {
    SCOPED_TRACE(c.woken_early_ms);
    clock_.set_secs(T0);
    run(3, {}, c.woken_early_ms);
    std::vector<int64_t> taken;
    for (const auto& row : screenshot_rows()) taken.push_back(row.captured_at / 1000 - T0);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(events("kestrowmark-window_PC1"),
              (std::vector<StoredEvent>{
                  {0, T0, T0 + c.taken.back(), R"({"app":"code","title":"main.cpp"})"}}));
    auto guard = db_->lock();
    must(guard->run("DELETE FROM screenshots"));
    must(guard->run("DELETE FROM events"));
  }
}

// The pointer resting on another tab: the browser draws that tab's hover card inside the window,
// with its title, address and page. No picture is kept while the card shows, before or as the
// picture is taken.
TEST_F(RunnerTest, NoScreenshotIsKeptWhileTheBrowserShowsATabsHoverCard) {
  set("screenshot_enabled", "true");
  set("screenshot_scope", "active_window");
  two_monitors();
  show("chromium", "News - Chromium");
  fields_->set_fields({{"news.example.org/today", false}}, "News - Chromium");
  fields_->show_card(true);
  run(1);
  EXPECT_EQ(screen_->captures(), 0);
  fields_->show_card(false);
  screen_->on_capture([&] { fields_->show_card(true); });
  run(1);
  EXPECT_TRUE(screenshot_rows().empty());
  fields_->show_card(false);
  screen_->on_capture({});
  run(1);
  EXPECT_EQ(screenshot_rows().size(), 1u);
}

TEST_F(RunnerTest, AScreenshotWhoseRowFailsLeavesNoFile) {
  set("screenshot_enabled", "true");
  set("screenshot_scope", "all_monitors");
  two_monitors();
  show("code", "main.cpp");
  {
    auto guard = db_->lock();
    must(guard->run("DROP TABLE screenshots"));
  }
  km::testing::LogCapture log;
  run(1);
  EXPECT_TRUE(log.contains("screenshot insert failed; removing orphan file: "));
  EXPECT_FALSE(log.contains("orphan screenshot remove failed"));
  EXPECT_FALSE(
      std::filesystem::exists(data_dir() / "screenshots/2025-12-06/1765000000000_mon0.webp"));
  EXPECT_TRUE(std::filesystem::is_empty(data_dir() / "screenshots/2025-12-06"));
}

// The clock ran an hour ahead and is stepped back while recording: the samples after the step
// form an event of their own that grows, and screenshots and notices do not wait for the clock
// to catch up.
TEST_F(RunnerTest, AfterTheClockIsSteppedBackRecordingGoesOn) {
  set("screenshot_enabled", "true");
  set("screenshot_scope", "all_monitors");
  two_monitors();
  show("code", "main.cpp");
  clock_.set_secs(T0 + 3600);
  run(6, [&](int tick) {
    if (tick == 2) clock_.set_secs(T0);
  });
  EXPECT_EQ(
      events("kestrowmark-window_PC1"),
      (std::vector<StoredEvent>{{0, T0 + 3600, T0 + 3605, R"({"app":"code","title":"main.cpp"})"},
                                {0, T0, T0 + 15, R"({"app":"code","title":"main.cpp"})"}}));
  auto rows = screenshot_rows();
  ASSERT_EQ(rows.size(), 4u) << "the first tick, and the first after the step";
  EXPECT_EQ(rows[0].captured_at, T0 * 1000);
  EXPECT_EQ(rows[2].captured_at, (T0 + 3600) * 1000);
  auto notices = events_->payloads("today-data-changed");
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[1]["changed_at_ms"], T0 * 1000);
}

// The fixture's clock, counting how often it was read.
class WatchedClock final : public util::Clock {
 public:
  explicit WatchedClock(const util::ManualClock& inner) : inner_(inner) {}
  int64_t now_ms() const override {
    reads_.fetch_add(1);
    return inner_.now_ms();
  }
  int64_t steady_ms() const override {
    reads_.fetch_add(1);
    return inner_.steady_ms();
  }
  int64_t awake_ms() const override {
    reads_.fetch_add(1);
    return inner_.awake_ms();
  }
  int reads() const { return reads_.load(); }

 private:
  const util::ManualClock& inner_;
  mutable std::atomic<int> reads_{0};
};

// Holds the database on a thread of its own until the collector, having read the clock `reads`
// more times, waits for it; then runs `during_hold` and lets go.
std::thread hold_database(app::Db& db, const WatchedClock& watched, int reads,
                          std::function<void()> during_hold) {
  const int from = watched.reads();
  std::atomic<bool> held = false;
  std::thread holder([&db, &watched, &held, from, reads, during_hold = std::move(during_hold)] {
    auto guard = db.lock();
    held = true;
    ASSERT_TRUE(km::testing::eventually([&] { return watched.reads() >= from + reads; }));
    during_hold();
  });
  EXPECT_TRUE(km::testing::eventually([&] { return held.load(); }));
  return holder;
}

// A view or an import holds the database while the collector waits for it. Up to a limit, the
// waited time stays recorded (30 s, three times the merge window); a sleep of the machine
// during the wait is not the user's time, and neither is a hold longer than the limit. The tick
// after a hold that took longer than the interval comes a second later.
TEST_F(RunnerTest, AHeartbeatDelayedByABusyDatabaseJoinsItsEventUpToALimit) {
  constexpr const char* kCode = R"({"app":"code","title":"main.cpp"})";
  constexpr const char* kPresent = R"({"status":"not-afk"})";
  constexpr int64_t kHour = 3600;
  struct Case {
    const char* name;
    std::function<void(util::ManualClock&)> during_hold;
    std::vector<StoredEvent> window;
    std::vector<StoredEvent> away;
  } cases[] = {
      {"awake for 30 s",
       [](util::ManualClock& clock) { clock.advance_ms(30'000); },
       {{0, T0, T0 + 41, kCode}},
       {{0, T0, T0 + 41, kPresent}}},
      {"asleep for 8 h",
       [](util::ManualClock& clock) { clock.set_ms(clock.now_ms() + 8 * kHour * 1000); },
       {{0, T0, T0 + 5, kCode}, {0, T0 + 8 * kHour + 10, T0 + 8 * kHour + 15, kCode}},
       {{0, T0, T0 + 5, kPresent}, {0, T0 + 8 * kHour + 10, T0 + 8 * kHour + 15, kPresent}}},
      {"awake for 2 h",
       [](util::ManualClock& clock) { clock.advance_ms(2 * kHour * 1000); },
       {{0, T0, T0 + 5, kCode}, {0, T0 + 2 * kHour + 10, T0 + 2 * kHour + 11, kCode}},
       {{0, T0, T0 + 5, kPresent}, {0, T0 + 2 * kHour + 10, T0 + 2 * kHour + 11, kPresent}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto guard = db_->lock();
      must(guard.conn().execute("DELETE FROM events"));
    }
    clock_.set_secs(T0);
    WatchedClock watched(clock_);
    timing_.clock = &watched;
    show("code", "main.cpp");
    std::thread holder;
    run(4, [&](int tick) {
      // Once the next tick looked at the clock to ask for the lock, its wait begins.
      if (tick == 2) holder = hold_database(*db_, watched, 1, [&] { c.during_hold(clock_); });
    });
    holder.join();
    EXPECT_EQ(events("kestrowmark-window_PC1"), c.window);
    EXPECT_EQ(events("kestrowmark-afk_PC1"), c.away);
  }
}

// A screenshot is due by the start of its tick, not by the moment it is asked for, which a
// database held by a view delays: the tick after a late one keeps the pace, and its picture.
TEST_F(RunnerTest, AScreenshotIsDueByTheStartOfItsTick) {
  set("screenshot_enabled", "true");
  set("screenshot_interval", "5");
  show("code", "main.cpp");
  screen_->set_windows(std::vector<FakeScreenCapture::Window>{{99, true}});
  clock_.set_ms(T0 * 1000 + 500);
  WatchedClock watched(clock_);
  timing_.clock = &watched;
  std::thread holder;
  run(3, [&](int tick) {
    // The loop's and the tick's starts are read, then the tick asks for the lock.
    if (tick == 1) holder = hold_database(*db_, watched, 3, [&] { clock_.advance_ms(600); });
  });
  holder.join();
  std::vector<int64_t> taken;
  for (const auto& row : screenshot_rows()) taken.push_back(row.captured_at / 1000 - T0);
  EXPECT_EQ(taken, (std::vector<int64_t>{0, 6, 10}));
}

// Another program holding the database, as a backup or sync tool or the sqlite3 shell does with
// BEGIN EXCLUSIVE.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& path)
      : conn_(km::testing::must(sqlite::Connection::open(path))) {}
  void hold() { must(conn_.execute("BEGIN EXCLUSIVE")); }
  void release() {
    if (conn_.in_transaction()) must(conn_.execute("COMMIT"));
  }

 private:
  sqlite::Connection conn_;
};

// The fixture's window probe with something done at every look (between a tick's settings read
// and its writes).
class LookingWindowProbe final : public platform::WindowProbe {
 public:
  LookingWindowProbe(std::shared_ptr<platform::WindowProbe> inner, std::function<void()> on_look)
      : inner_(std::move(inner)), on_look_(std::move(on_look)) {}
  std::optional<ForegroundWindow> foreground_window() override {
    on_look_();
    return inner_->foreground_window();
  }
  std::optional<uint32_t> idle_ms() override { return inner_->idle_ms(); }

 private:
  std::shared_ptr<platform::WindowProbe> inner_;
  std::function<void()> on_look_;
};

class RunnerHeldDatabaseTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    auto guard = db_->lock();
    path_ = guard.conn().file_name();
    // The collector gives up on a held database sooner than the product's 5 s.
    sqlite3_busy_timeout(guard.conn().handle(), 20);
  }
  void look_with(std::function<void()> on_look) {
    probes_ = std::make_shared<platform::Probes>(
        platform::Probes{std::make_shared<LookingWindowProbe>(windows_, std::move(on_look)),
                         fields_, input_, screen_});
  }
  std::optional<platform::RecordingFault> fault() {
    MutexLock lock(app_state_->mutex);
    return app_state_->fault;
  }
  std::vector<nlohmann::json> fault_events() { return events_->payloads(kRecordingFaultEvent); }

  std::string path_;
};

// The settings read of a tick is refused (the other program lets go only after it): the
// exclusions and switches read last stay in force, and before any read nothing is recorded.
TEST_F(RunnerHeldDatabaseTest, ATickWithoutReadableSettingsRecordsNothingTheyExclude) {
  struct Case {
    const char* name;
    std::vector<int> held_before;  // ticks (from 1) whose settings read is refused
  } cases[] = {{"later ticks", {2, 3}}, {"the first tick", {1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto guard = db_->lock();
      must(guard.conn().execute("DELETE FROM events"));
    }
    set("exclude_rules", R"([{"field":"app","match_type":"contains","value":"xterm"}])");
    set("web_capture_enabled", "false");
    OtherProgram other(path_);
    look_with([&] { other.release(); });
    auto hold_if = [&](int tick) {
      if (std::ranges::find(c.held_before, tick) != c.held_before.end()) other.hold();
    };
    hold_if(1);
    show("xterm", "ssh host");
    run(4, [&](int tick) {
      // Sampled while held: a window and a page the settings keep out.
      other.release();
      if (tick == 1) {
        show("chromium", "Docs - Chromium");
        fields_->set_fields({{"docs.example/page", false}}, "Docs - Chromium");
      }
      hold_if(tick + 1);
    });
    for (const auto& event : events("kestrowmark-window_PC1")) {
      EXPECT_EQ(event.data.find("xterm"), std::string::npos) << event.data;
    }
    EXPECT_TRUE(events("kestrowmark-web_PC1").empty()) << "web capture is off";
  }
}

// A 30 s hold while recording: the samples the database refused are written once it is free,
// merged as their heartbeats would have been, so no recorded time is lost; the page is told
// while recording fails and once it works again, and the log says it once.
TEST_F(RunnerHeldDatabaseTest, SamplesRefusedWhileTheDatabaseIsHeldAreWrittenLater) {
  km::testing::LogCapture log;
  OtherProgram other(path_);
  show("code", "main.cpp");
  std::vector<std::optional<platform::RecordingFault>> faults;
  run(10, [&](int tick) {
    if (tick == 2) other.hold();
    if (tick == 4) show("xterm", "build");
    if (tick == 8) other.release();
    faults.push_back(fault());
  });
  EXPECT_EQ(
      events("kestrowmark-window_PC1"),
      (std::vector<StoredEvent>{{0, T0, T0 + 15, R"({"app":"code","title":"main.cpp"})"},
                                {0, T0 + 20, T0 + 45, R"({"app":"xterm","title":"build"})"}}));
  EXPECT_EQ(events("kestrowmark-afk_PC1"),
            (std::vector<StoredEvent>{{0, T0, T0 + 45, R"({"status":"not-afk"})"}}));
  using platform::RecordingFault;
  const auto locked = std::optional(RecordingFault::DatabaseLocked);
  EXPECT_EQ(faults, (std::vector<std::optional<RecordingFault>>{std::nullopt, std::nullopt, locked,
                                                                locked, locked, locked, locked,
                                                                locked, std::nullopt}));
  auto told = fault_events();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0]["reason"], "database_locked");
  EXPECT_EQ(told[1], nullptr);
  EXPECT_EQ(log.count("recording fails"), 1);
  EXPECT_EQ(log.count("recording writes succeed again"), 1);
  EXPECT_FALSE(fault().has_value());
}

// While the file's check runs beside the start the samples wait in memory, with no fault told,
// and are written as one once it has passed.
TEST_F(RunnerHeldDatabaseTest, SamplesTakenBeforeTheFileCheckHasPassedAreWrittenAfterIt) {
  show("code", "main.cpp");
  db_->lock_waits().begin_check();
  std::vector<size_t> stored;
  run(4, [&](int tick) {
    stored.push_back(events("kestrowmark-window_PC1").size());
    if (tick == 2) db_->lock_waits().end_check();
  });
  EXPECT_EQ(stored, (std::vector<size_t>{0, 0, 1}));
  EXPECT_EQ(events("kestrowmark-window_PC1"),
            (std::vector<StoredEvent>{{0, T0, T0 + 15, R"({"app":"code","title":"main.cpp"})"}}));
  EXPECT_TRUE(fault_events().empty());
  EXPECT_FALSE(fault().has_value());
}

// Recording stops while samples still wait for the database: they are written as it ends, when
// the database takes them by then.
TEST_F(RunnerHeldDatabaseTest, SamplesStillWaitingAreWrittenAsRecordingStops) {
  OtherProgram other(path_);
  show("code", "main.cpp");
  int ticks = 0;
  collector_sleep_ = [&](std::stop_token, std::chrono::milliseconds d) {
    clock_.advance_ms(d.count());
    if (++ticks == 1) other.hold();
    if (ticks < 3) return true;
    other.release();  // the loop ends here
    return false;
  };
  std::stop_source stop;
  collector_loop(collector_deps(), stop.get_token());
  EXPECT_EQ(events("kestrowmark-window_PC1"),
            (std::vector<StoredEvent>{{0, T0, T0 + 10, R"({"app":"code","title":"main.cpp"})"}}));
}

// The database is held when the collector starts: the kept device name and the buckets are
// read once it is free, and the samples go into the kept name's buckets, not the host name's.
TEST_F(RunnerHeldDatabaseTest, ADeviceNameAndBucketsUnreadableAtTheStartAreReadLater) {
  set("device_name", "Kept");
  OtherProgram other(path_);
  other.hold();
  show("code", "main.cpp");
  run(4, [&](int tick) {
    if (tick == 1) other.release();
  });
  EXPECT_EQ(
      events("kestrowmark-window_Kept"),
      (std::vector<StoredEvent>{{0, T0 + 5, T0 + 15, R"({"app":"code","title":"main.cpp"})"}}));
  auto guard = db_->lock();
  EXPECT_EQ(
      km::testing::query_int(guard.conn(), "SELECT COUNT(*) FROM buckets WHERE id LIKE '%Kept'"),
      3);
  EXPECT_EQ(
      km::testing::query_int(guard.conn(), "SELECT COUNT(*) FROM buckets WHERE id LIKE '%PC1'"), 0);
}

// The ways writes keep failing: what the user is told, and that it clears once writes succeed.
TEST_F(RunnerHeldDatabaseTest, AFailingDatabaseIsReportedWithItsReason) {
  struct Case {
    const char* reason;
    std::function<void()> spoil;
    std::function<void()> mend;  // none: stays failing
  };
  OtherProgram other(path_);
  auto on_collector = [&](const char* sql) {
    auto guard = db_->lock();
    must(guard.conn().execute(sql));
  };
  const std::string moved = path_ + ".old";
  Case cases[] = {
      {"database_locked", [&] { other.hold(); }, [&] { other.release(); }},
      // No page may be added: a new event does not fit.
      {"disk_full",
       [&] {
         auto guard = db_->lock();
         auto pages = km::testing::query_int(guard.conn(), "PRAGMA page_count");
         must(guard.conn().execute("PRAGMA max_page_count = " + std::to_string(pages)));
       },
       [&] { on_collector("PRAGMA max_page_count = 1000000000"); }},
      // Refuses every write, as a read-only data folder does.
      {"read_only", [&] { on_collector("PRAGMA query_only = ON"); },
       [&] { on_collector("PRAGMA query_only = OFF"); }},
      // A sync tool puts its own copy in the file's place.
      {"database_replaced",
       [&] {
         std::filesystem::copy_file(path_, moved);
         std::filesystem::rename(moved, path_);
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const size_t before = fault_events().size();
    int titles = 0;
    std::optional<platform::RecordingFault> after_mend;
    run(6, [&](int tick) {
      // A new event at every tick, each larger than a page.
      show("code", std::string(8192, static_cast<char>('a' + titles++ % 26)));
      if (tick == 2) c.spoil();
      if (tick == 4 && c.mend) c.mend();
      if (tick == 5) after_mend = fault();
    });
    auto told = fault_events();
    told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_EQ(told.size(), 2u) << "the fault, then null";
    EXPECT_EQ(told[0]["reason"], c.reason);
    EXPECT_FALSE(told[0]["detail"].get<std::string>().empty());
    EXPECT_EQ(told[1], nullptr) << "once the writes succeed, or the collector stops";
    EXPECT_EQ(after_mend.has_value(), c.mend == nullptr);
    EXPECT_FALSE(fault().has_value()) << "a stopped collector fails at nothing";
  }
}

// A window probe that throws on its second look, as a system library might.
class ThrowsOnSecondLook final : public platform::WindowProbe {
 public:
  explicit ThrowsOnSecondLook(std::shared_ptr<platform::WindowProbe> inner)
      : inner_(std::move(inner)) {}
  std::optional<ForegroundWindow> foreground_window() override {
    if (++looks_ == 2) throw std::runtime_error("the display went away");
    return inner_->foreground_window();
  }
  std::optional<uint32_t> idle_ms() override { return inner_->idle_ms(); }
  int looks() const { return looks_; }

 private:
  std::shared_ptr<platform::WindowProbe> inner_;
  int looks_ = 0;
};

TEST_F(RunnerTest, ATickThatThrowsIsLoggedAndTheNextTickRuns) {
  auto probe = std::make_shared<ThrowsOnSecondLook>(windows_);
  probes_ = std::make_shared<platform::Probes>(platform::Probes{probe, fields_, input_, screen_});
  show("Code", "main.cpp");
  km::testing::LogCapture log;
  run(4);
  EXPECT_TRUE(log.contains("collector tick failed: the display went away"));
  // The ticks after the lost one looked again, and the window was recorded.
  EXPECT_GT(probe->looks(), 2);
  EXPECT_FALSE(events("kestrowmark-window_PC1").empty());
}

// The ways input counting goes missing: the display has no RECORD extension, it does not
// answer the start, or the counter stops while recording.
struct InputLoss {
  const char* name;
  std::function<void(platform::fake::FakeInputCounterFactory&)> before_run;
  std::function<void(platform::fake::FakeInputCounterFactory&)> after_first_tick;
  std::function<void(platform::fake::FakeInputCounterFactory&)> mend;
  const char* reason;
  int starts_in_first_minute;
};

class RunnerInputLossTest : public RunnerTest, public ::testing::WithParamInterface<InputLoss> {};

TEST_P(RunnerInputLossTest, EverythingElseIsRecordedAndCountingComesBack) {
  const InputLoss& loss = GetParam();
  set("screenshot_enabled", "true");
  set("screenshot_scope", "all_monitors");
  two_monitors();
  show("code", "main.cpp");
  if (loss.before_run) loss.before_run(*input_);
  km::testing::LogCapture log;
  int running_at_tick_12 = -1;
  int starts_at_tick_12 = -1;
  bool came_back = false;
  // Ticks every 5 s: the first minute ends with tick 12, the retry falls on tick 13.
  run(16, [&](int tick) {
    if (tick == 1 && loss.after_first_tick) loss.after_first_tick(*input_);
    if (tick == 3) loss.mend(*input_);
    if (tick == 12) {
      running_at_tick_12 = input_->running();
      starts_at_tick_12 = input_->starts();
    }
    if (tick == 15) came_back = km::testing::eventually([&] { return input_->running() == 1; });
  });

  EXPECT_EQ(events("kestrowmark-window_PC1"),
            (std::vector<StoredEvent>{{0, T0, T0 + 75, R"({"app":"code","title":"main.cpp"})"}}));
  EXPECT_EQ(events("kestrowmark-afk_PC1").size(), 1u);
  EXPECT_EQ(screenshot_rows().size(), 4u) << "ticks 1 and 13, two monitors each";
  auto rows = input_rows();
  ASSERT_EQ(rows.size(), 16u) << "one row per tick, with zeros while nothing counts";
  EXPECT_EQ(rows[1].key_count, 0);

  if (loss.name != std::string("hangs")) {
    EXPECT_EQ(running_at_tick_12, 0) << "a broken counter is not kept";
  }
  EXPECT_EQ(starts_at_tick_12, loss.starts_in_first_minute) << "no new start within the minute";
  EXPECT_TRUE(came_back) << "the start after the mend counts again";
  EXPECT_EQ(input_->running(), 0) << "the counter stops with the loop";
  int told = 0;
  for (const auto& record : log.records()) {
    if (record.text.find("input counting is not available") != std::string::npos) {
      ++told;
      EXPECT_NE(record.text.find(loss.reason), std::string::npos) << record.text;
    }
  }
  EXPECT_EQ(told, loss.name == std::string("hangs") ? 0 : 1) << "logged once, not every tick";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, RunnerInputLossTest,
    ::testing::Values(
        InputLoss{"fails",
                  [](auto& input) { input.fail_starts("the X server has no RECORD extension"); },
                  nullptr, [](auto& input) { input.fail_starts(""); },
                  "the X server has no RECORD extension", 1},
        // A start that does not return holds up no tick; it counts once it returns.
        InputLoss{"hangs", [](auto& input) { input.hang_starts(); }, nullptr,
                  [](auto& input) { input.release_starts(); }, "", 1},
        InputLoss{"ends", nullptr, [](auto& input) { input.end_counters("the display went away"); },
                  [](auto&) {}, "the display went away", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunnerTest, ACollectorWithoutInputCountingKeepsItsSlotAndRecords) {
  input_->fail_starts("the X server has no RECORD extension");
  show("code", "main.cpp");
  collector_sleep_ = [](std::stop_token stop, std::chrono::milliseconds) {
    return runtime::sleep_for(stop, std::chrono::milliseconds(5));
  };
  runtime::TaskHandle handle;
  {
    std::lock_guard lock(app_state_->mutex);
    app_state_->recording = true;
    handle = must(start_collector(collector_deps()));
    app_state_->collector = handle;
  }
  EXPECT_TRUE(km::testing::eventually([&] { return !events("kestrowmark-window_PC1").empty(); }));
  handle.abort();
  ASSERT_TRUE(handle.wait_for(km::testing::kEventLimit));
  std::lock_guard lock(app_state_->mutex);
  EXPECT_TRUE(app_state_->collector.has_value()) << "the state still holds the running collector";
  EXPECT_FALSE(input_rows().empty());
}

TEST_F(RunnerTest, WithoutADataFolderNothingStarts) {
  auto app = std::make_shared<app::App>(events_, std::filesystem::path());
  CollectorDeps deps = collector_deps();
  deps.app = app.get();
  std::stop_source stop;
  collector_loop(deps, stop.get_token());
  EXPECT_EQ(input_->starts(), 0);
  EXPECT_TRUE(events("kestrowmark-afk_PC1").empty());
}

}  // namespace
}  // namespace km::collectors
