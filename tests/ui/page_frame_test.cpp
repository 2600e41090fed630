// The page's frame in the real window: start-up language, navigation, the recording switch and
// its tray, the date navigation, routes and the failure toast.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "model/database.h"
#include "platform/tray.h"
#include "support/db_fixture.h"
#include "ui/desktop_session.h"
#include "ui/page_driver.h"
#include "ui/session_bus.h"
#include "ui/x_display.h"

namespace km::testing {
namespace {

using nlohmann::json;

class PageFrameTest : public ::testing::Test {
 protected:
  // Writes settings rows before the program starts.
  void seed_setting(const std::string& key, const std::string& value) {
    auto conn = must(model::open_database(session_.app_data()));
    must(
        conn.run("INSERT INTO settings (key, value) VALUES (?1, ?2) "
                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                 std::string_view(key), std::string_view(value)));
  }

  void start() {
    // These tests are about the frame: the first-run tour stays closed.
    seed_setting("onboarding_completed", "true");
    std::string failure;
    ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
  }

  std::vector<std::string> nav_labels() {
    json labels = page_.run(
        "return [...document.querySelectorAll('aside nav a')].map((a) => a.textContent.trim())");
    return labels.is_array() ? labels.get<std::vector<std::string>>() : std::vector<std::string>{};
  }

  void save_picture(const std::string& name) {
    XDisplay x(session_.display());
    auto window = x.find("main");
    ASSERT_TRUE(window.has_value());
    std::filesystem::path file = std::filesystem::path(KM_ARTIFACTS_DIR) / name;
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::remove(file);
    EXPECT_TRUE(x.save_png(window->id, file));
  }

  // The frame boots in the system's language and its labels are compared in Japanese.
  DesktopSession session_{SystemLanguage::kJapanese};
  PageDriver page_{session_};
};

TEST_F(PageFrameTest, BootsInJapaneseWithTheSettingsReadOnceAndShowsItsNavigation) {
  start();
  EXPECT_EQ(page_.run("return document.documentElement.lang"), "ja");
  EXPECT_EQ(page_.run("return performance.getEntriesByName('km:settings-read').length"), 1);
  EXPECT_EQ(nav_labels(),
            (std::vector<std::string>{"ダッシュボード", "タイムライン", "日報", "設定"}));
  EXPECT_EQ(page_.text("main h1"), "ダッシュボード");
  EXPECT_EQ(page_.text("#recording-slot"), "停止中");

  // From the program's start to the first frame painted with content.
  ASSERT_TRUE(page_.wait_for("performance.getEntriesByName('km:first-paint').length"));
  double painted = page_.run(
      "return performance.timeOrigin + "
      "performance.getEntriesByName('km:first-paint')[0].startTime");
  double ms = painted - static_cast<double>(page_.started_at_ms());
  RecordProperty("first_paint_ms", std::to_string(static_cast<int64_t>(ms)));
  std::filesystem::create_directories(KM_ARTIFACTS_DIR);
  double in_page = page_.run("return performance.getEntriesByName('km:first-paint')[0].startTime");
  std::ofstream(std::filesystem::path(KM_ARTIFACTS_DIR) / "first-paint.txt")
      << static_cast<int64_t>(ms) << " ms from program start to the first painted frame ("
      << static_cast<int64_t>(in_page) << " ms of it after the page began loading)\n";
  EXPECT_GT(ms, 0);
  save_picture("frame-ja.png");
}

TEST_F(PageFrameTest, DrawsThePageWithoutCompositing) {
  start();
  // The engine offers 3D transforms only where it composites layers.
  EXPECT_EQ(page_.run("return matchMedia('(-webkit-transform-3d)').matches"), false);
  EXPECT_EQ(page_.run("return matchMedia('(-webkit-transform-3d)').media"),
            "(-webkit-transform-3d)");
}

TEST_F(PageFrameTest, StartsInTheStoredLanguage) {
  seed_setting("language", "en");
  start();
  EXPECT_EQ(page_.run("return document.documentElement.lang"), "en");
  EXPECT_EQ(nav_labels(),
            (std::vector<std::string>{"Dashboard", "Timeline", "Reports", "Settings"}));
  EXPECT_EQ(page_.text("main header h1 + div"), "Today's activity overview");
  save_picture("frame-en.png");
}

TEST_F(PageFrameTest, AFailingCommandShowsItsToast) {
  start();
  // The settings become unreadable while the program runs: the settings tab cannot load them.
  seed_setting("exclude_rules", "{not json");
  page_.go("/settings/collection");
  EXPECT_TRUE(
      page_.wait_for("[...document.querySelectorAll('.km-toast[role=alert]')].some((t) => "
                     "t.textContent.includes('データの取得に失敗しました: serialization error:'))"))
      << page_.run("return [...document.querySelectorAll('.km-toast')].map((t) => t.textContent)");
  // The message is shown without the error code in front of it.
  EXPECT_NE(page_.text("main [role=alert]").find("serialization error"), std::string::npos);
  EXPECT_EQ(page_.text("main [role=alert]").find("SERIALIZATION_ERROR"), std::string::npos);
}

TEST_F(PageFrameTest, TheRecordingSwitchFollowsTheProgramAndTheTray) {
  start();
  const std::string checked = "document.querySelector('#recording-slot input').checked";
  EXPECT_EQ(page_.run("return " + checked), false);
  ASSERT_TRUE(page_.click("#recording-slot input"));
  EXPECT_TRUE(page_.wait_for(checked));
  EXPECT_EQ(page_.text("#recording-slot"), "記録中");
  EXPECT_EQ(page_.invoke("get_recording_state").value("ok", ""), "true");
  ASSERT_TRUE(page_.click("#recording-slot input"));
  EXPECT_TRUE(page_.wait_for("!" + checked));

  // Switched on from the tray menu: the page hears recording-changed.
  SessionBus bus(session_.bus_address());
  std::string toggle(platform::tray_item_label(platform::TrayItem::Toggle, util::Lang::Ja, false));
  int id = -1;
  ASSERT_TRUE(wait_until([&] {
    for (const auto& item : bus.tray_menu()) {
      if (item.label == toggle) id = item.id;
    }
    return id >= 0;
  }));
  ASSERT_TRUE(bus.click_tray_item(id));
  EXPECT_TRUE(page_.wait_for(checked));
  EXPECT_EQ(page_.text("#recording-slot"), "記録中");
}

// A change of the language relabels the whole tray menu, not only its recording item.
TEST_F(PageFrameTest, TheTrayMenuSpeaksTheLanguageJustChosen) {
  start();
  SessionBus bus(session_.bus_address());
  auto labels_in = [](util::Lang lang) {
    std::vector<std::string> labels;
    for (auto item : platform::tray_menu_items()) {
      labels.emplace_back(platform::tray_item_label(item, lang, false));
    }
    return labels;
  };
  auto shown = [&] {
    std::vector<std::string> labels;
    for (const auto& item : bus.tray_menu()) labels.push_back(item.label);
    return labels;
  };
  ASSERT_TRUE(wait_until([&] { return shown() == labels_in(util::Lang::Ja); }));
  EXPECT_TRUE(page_.invoke("update_settings", {{"patch", {{"language", "de"}}}}).contains("ok"));
  EXPECT_TRUE(wait_until([&] { return shown() == labels_in(util::Lang::De); }));
}

TEST_F(PageFrameTest, TheDateNavigationMovesDaysAndComesBackToToday) {
  start();
  page_.go("/timeline");
  ASSERT_TRUE(page_.wait_for("document.querySelector('main h1')?.textContent === 'タイムライン'"));
  const std::string date = "document.querySelector('input[type=date]')";
  std::string today = page_.run("return " + date + ".value");
  EXPECT_EQ(page_.run("return " + date + ".max"), today);
  EXPECT_EQ(page_.run("return document.querySelector('[data-nav=next]').disabled"), true);
  EXPECT_EQ(page_.run("return document.querySelector('[data-nav=today]').disabled"), true);

  ASSERT_TRUE(page_.click("[data-nav=prev]"));
  ASSERT_TRUE(page_.click("[data-nav=prev]"));
  ASSERT_TRUE(page_.wait_for(date + ".value !== " + json(today).dump()));
  std::string two_back = page_.run("return " + date + ".value");
  EXPECT_LT(two_back, today);
  ASSERT_TRUE(page_.click("[data-nav=next]"));
  ASSERT_TRUE(page_.wait_for(date + ".value > " + json(two_back).dump()));
  EXPECT_EQ(page_.run("return document.querySelector('[data-nav=today]').disabled"), false);

  // The date survives a move to another screen, then Today comes back.
  std::string one_back = page_.run("return " + date + ".value");
  page_.go("/reports");
  ASSERT_TRUE(page_.wait_for("document.querySelector('main h1')?.textContent === '日報'"));
  EXPECT_EQ(page_.run("return " + date + ".value"), one_back);
  ASSERT_TRUE(page_.click("[data-nav=today]"));
  EXPECT_TRUE(page_.wait_for(date + ".value === " + json(today).dump()));

  ASSERT_TRUE(page_.set_value("input[type=date]", "2024-02-29"));
  EXPECT_TRUE(page_.wait_for(date + ".value === '2024-02-29'"));
  EXPECT_NE(page_.text("main header").find("2024年2月29日の日報"), std::string::npos);
}

TEST_F(PageFrameTest, RoutesFollowTheFragment) {
  start();
  struct Case {
    std::string route, heading, active_nav;
  };
  for (const auto& c : std::vector<Case>{{"/timeline", "タイムライン", "タイムライン"},
                                         {"/reports", "日報", "日報"},
                                         {"/settings/collection", "設定", "設定"},
                                         {"/", "ダッシュボード", "ダッシュボード"}}) {
    page_.go(c.route);
    EXPECT_TRUE(
        page_.wait_for("document.querySelector('h1')?.textContent === " + json(c.heading).dump()))
        << c.route << ": " << page_.text("h1");
    EXPECT_EQ(page_.text("aside nav a.active"), c.active_nav) << c.route;
  }
  page_.go("/settings/collection");
  ASSERT_TRUE(page_.wait_for("document.querySelector('nav[aria-label] a.active')"));
  EXPECT_EQ(page_.text("nav[aria-label] a.active"), "データ収集");
  // A click on a link moves the fragment too.
  ASSERT_TRUE(page_.click("aside nav a[href='#/timeline']"));
  EXPECT_TRUE(page_.wait_for("location.hash === '#/timeline'"));
}

}  // namespace
}  // namespace km::testing
