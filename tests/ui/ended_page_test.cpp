// The window's page when its web process ends: killed while the window shows, the page is
// loaded anew on the screen it showed and answers; ended again at once, it is not loaded in a
// loop but the window offers to try again. The driver's session ends with the process it drove,
// so each new page gets a new session.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "model/database.h"
#include "support/db_fixture.h"
#include "ui/desktop_session.h"
#include "ui/page_driver.h"
#include "ui/web_process.h"
#include "ui/x_display.h"

namespace km::testing {
namespace {

using namespace std::chrono_literals;

class EndedPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok());
    auto conn = must(model::open_database(session_.app_data()));
    must(conn.run("INSERT INTO settings (key, value) VALUES ('onboarding_completed', 'true')"));
  }

  // Opens the screen and waits for an element of its own (the screens load when first shown).
  void open_screen(const std::string& route, const std::string& heading,
                   const std::string& element) {
    page_.go(route);
    ASSERT_TRUE(
        page_.wait_for("document.querySelector('main h1')?.textContent === '" + heading + "'"));
    ASSERT_TRUE(page_.wait_for("document.querySelector(" + nlohmann::json(element).dump() + ")"));
  }

  // Kills the page's web process; true once another one has started in its place.
  bool kill_page_process() {
    auto before = web_processes(session_.display());
    if (before.empty()) return false;
    for (pid_t pid : before) kill(pid, SIGKILL);
    return wait_until([&] {
      auto now = web_processes(session_.display());
      return !now.empty() && std::none_of(now.begin(), now.end(), [&](pid_t pid) {
        return std::find(before.begin(), before.end(), pid) != before.end();
      });
    });
  }

  void reattach() {
    std::string failure;
    ASSERT_TRUE(page_.reattach("#recording-slot", &failure)) << failure;
  }

  void expect_answers() {
    nlohmann::json answer = page_.invoke("get_recording_state");
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
  }

  DesktopSession session_;
  PageDriver page_{session_};
  XDisplay x_{session_.display()};
};

TEST_F(EndedPageTest, AnEndedPageComesBackOnItsScreenAndOffersToTryAgainWhenItEndsAtOnce) {
  std::string failure;
  ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
  open_screen("/timeline", "タイムライン", "[data-field='add-note']");

  ASSERT_TRUE(kill_page_process()) << "no web process was started again";
  reattach();
  EXPECT_EQ(page_.run("return location.hash"), "#/timeline");
  EXPECT_TRUE(page_.wait_for("document.querySelector('main h1')?.textContent === 'タイムライン'"));
  expect_answers();

  // Ended again right after it came back: no new process, the window says so.
  auto before = web_processes(session_.display());
  for (pid_t pid : before) kill(pid, SIGKILL);
  EXPECT_FALSE(wait_until([&] { return !web_processes(session_.display()).empty(); }, 3s))
      << "the page is loaded again in a loop";
  auto window = x_.find("main");
  ASSERT_TRUE(window);
  EXPECT_TRUE(x_.save_png(window->id, std::filesystem::path(KM_ARTIFACTS_DIR) /
                                          "page-stopped-notice.png"));
  // Its button has the focus: Return tries again.
  x_.focus(window->id);
  x_.type_key("Return");
  ASSERT_TRUE(wait_until([&] { return !web_processes(session_.display()).empty(); }))
      << "trying again started no web process";
  reattach();
  EXPECT_EQ(page_.run("return location.hash"), "#/timeline");
  expect_answers();
}

}  // namespace
}  // namespace km::testing
