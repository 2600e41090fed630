// The first-run tour, the deep link from a second start and the dashboard in the nine languages,
// in the real window against the real program.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "model/database.h"
#include "support/db_fixture.h"
#include "ui/desktop_session.h"
#include "ui/page_driver.h"
#include "ui/x_display.h"

namespace km::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class TourTest : public ::testing::Test {
 protected:
  void seed(const std::string& key, const std::string& value) {
    auto conn = must(model::open_database(session_.app_data()));
    must(
        conn.run("INSERT INTO settings (key, value) VALUES (?1, ?2) "
                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                 std::string_view(key), std::string_view(value)));
  }

  void start() {
    page_ = std::make_unique<PageDriver>(session_);
    std::string failure;
    ASSERT_TRUE(page_->start("#recording-slot", &failure)) << failure;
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

  bool tour_shown() { return page_->run("return !!document.querySelector('.km-onboard')") == true; }

  DesktopSession session_;
  std::unique_ptr<PageDriver> page_;
};

TEST_F(TourTest, RunsOnTheFirstStartAndNeverAgain) {
  seed("language", "\"en\"");
  start();
  ASSERT_TRUE(page_->wait_for("document.querySelector('.km-onboard')"));
  EXPECT_EQ(page_->text(".km-onboard__title"), "Welcome to Kestrowmark");
  EXPECT_EQ(page_->text(".km-onboard__step"), "Step 1 / 6");
  ASSERT_TRUE(page_->click_button("Next"));
  EXPECT_TRUE(
      page_->wait_for("document.querySelector('.km-onboard__step').textContent === 'Step 2 / 6'"));
  save_picture("tour-step2.png");
  ASSERT_TRUE(page_->click_button("Skip"));
  ASSERT_TRUE(page_->wait_for("!document.querySelector('.km-onboard')"));
  EXPECT_TRUE(wait_until([&] {
    json s = json::parse(page_->invoke("get_settings").value("ok", "{}"));
    return s.value("onboarding_completed", false);
  }));

  // The next start of the program shows no tour.
  page_.reset();
  start();
  ASSERT_TRUE(page_->wait_for("document.querySelector('main h1')"));
  // The gate asked for the settings when the page started. Requests are answered in order, so
  // once a later one is answered the gate has its answer too; a frame later it has drawn.
  ASSERT_TRUE(page_->invoke("get_settings").contains("ok"));
  page_->run_async("requestAnimationFrame(() => setTimeout(arguments[arguments.length - 1]));");
  EXPECT_FALSE(tour_shown());
}

TEST_F(TourTest, ASecondStartWithTheSettingsLinkOpensTheGeneralTab) {
  seed("language", "\"en\"");
  seed("onboarding_completed", "true");
  start();
  page_->go("/timeline");
  ASSERT_TRUE(page_->wait_for("location.hash === '#/timeline'"));
  Process second = session_.start_program({"kestrowmark://settings"});
  EXPECT_EQ(second.wait_exit(60s), 0);
  EXPECT_TRUE(page_->wait_for("location.hash === '#/settings'"))
      << page_->run("return location.hash").dump();
  EXPECT_TRUE(page_->wait_for(
      "document.querySelector('nav[aria-label] a.active')?.textContent === 'General'"))
      << page_->text("nav[aria-label] a.active");
}

TEST_F(TourTest, TheDashboardIsPicturedInEachLanguage) {
  seed("onboarding_completed", "true");
  start();
  const std::vector<std::pair<std::string, std::string>> languages = {
      {"ja", "ダッシュボード"}, {"en", "Dashboard"},       {"zh", "仪表盘"},
      {"ko", "대시보드"},       {"fr", "Tableau de bord"}, {"it", "Dashboard"},
      {"de", "Dashboard"},      {"es", "Panel"},           {"pt", "Painel"}};
  for (const auto& [code, heading] : languages) {
    json saved = page_->invoke("update_settings", {{"patch", {{"language", code}}}});
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
    page_->run("location.hash = '#/'; location.reload();");
    ASSERT_TRUE(page_->wait_for(
        "document.documentElement.lang === " + json(code).dump() +
        " && document.querySelector('main h1')?.textContent === " + json(heading).dump()))
        << code << ": " << page_->text("main h1");
    std::this_thread::sleep_for(300ms);  // the charts settle
    save_picture("dashboard-" + code + ".png");
  }
}

}  // namespace
}  // namespace km::testing
