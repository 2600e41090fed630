// A link of the program's scheme reaches the page however the program meets it: given at the
// first start (as the desktop does for a "kestrowmark:" link with the program not running), or by
// a second start while the page is loaded again after the tray let it go. Either way the page
// opens what the link names once it listens.
#include <gtest/gtest.h>

#include "model/database.h"
#include "support/db_fixture.h"
#include "ui/desktop_session.h"
#include "ui/page_driver.h"
#include "ui/web_process.h"
#include "ui/x_display.h"

namespace km::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSettingsLink = "kestrowmark://settings";
constexpr const char* kOnSettings =
    "location.hash === '#/settings' && !!document.querySelector('main h1')";

class StartLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok());
    // A returning user: the first-run tour does not open over the page.
    auto conn = must(model::open_database(session_.app_data()));
    must(conn.run("INSERT INTO settings (key, value) VALUES ('onboarding_completed', 'true')"));
  }

  DesktopSession session_;
  PageDriver page_{session_};
  XDisplay x_{session_.display()};
};

TEST_F(StartLinkTest, ALinkGivenAtTheFirstStartOpensItsScreen) {
  page_.add_program_argument(kSettingsLink);
  std::string failure;
  ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
  EXPECT_TRUE(page_.wait_for(kOnSettings, 20s)) << page_.run("return location.href").dump();
}

TEST_F(StartLinkTest, ALinkWhileThePageIsLoadedAgainOpensItsScreen) {
  page_.add_program_argument("--release-page-after=1");
  std::string failure;
  ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
  ASSERT_TRUE(close_until_released(x_, session_.display()))
      << "the hidden window keeps its web process";

  // The link shows the window, whose page is loaded again, and waits for it.
  Process second = session_.start_program({kSettingsLink});
  EXPECT_EQ(second.wait_exit(60s), 0);
  ASSERT_TRUE(page_.reattach("#recording-slot", &failure)) << failure;
  EXPECT_TRUE(page_.wait_for(kOnSettings, 20s)) << page_.run("return location.href").dump();
}

}  // namespace
}  // namespace km::testing
