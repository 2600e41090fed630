// Another program holding the database while the page loads its data: the window goes on
// answering, and the calls that wait for the file answer once it is free.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/database.h"
#include "storage/sqlite.h"
#include "support/db_fixture.h"
#include "ui/desktop_session.h"
#include "ui/page_driver.h"

namespace km::testing {
namespace {

using nlohmann::json;

class LockedDatabaseWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = must(model::open_database(session_.app_data()));
    must(
        conn.run("INSERT INTO settings (key, value) VALUES ('onboarding_completed', 'true') "
                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    std::string failure;
    ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
  }

  DesktopSession session_;
  PageDriver page_{session_};
};

TEST_F(LockedDatabaseWindowTest, TheWindowAnswersWhileTheDatabaseCallsWaitForTheFile) {
  auto other = must(sqlite::Connection::open(session_.app_data() / "kestrowmark.db"));
  must(other.execute("BEGIN EXCLUSIVE"));
  // Several loads in a row, each of which waits out the busy timeout while the file is held:
  // the window has that long, many times over, to answer the call below.
  page_.run(R"(
    window.__loads = [];
    for (let i = 0; i < 4; i++) {
      const load = {settled: false};
      window.__loads.push(load);
      window.webkit.messageHandlers.km
        .postMessage({cmd: 'get_dashboard', args: {date: '2026-01-02'}})
        .then(() => { load.settled = true; }, () => { load.settled = true; });
    }
    return true;
  )");
  const json info = page_.invoke("get_app_info");
  EXPECT_TRUE(info.contains("ok")) << info.dump();
  // Answered while loads still wait: they did not hold the window's thread.
  EXPECT_GT(page_.run("return window.__loads.filter((l) => !l.settled).length").get<int>(), 0);

  must(other.execute("ROLLBACK"));
  EXPECT_TRUE(page_.wait_for("window.__loads.every((l) => l.settled)"));
  const json dashboard = page_.invoke("get_dashboard", {{"date", "2026-01-02"}});
  EXPECT_TRUE(dashboard.contains("ok")) << dashboard.dump();
}

}  // namespace
}  // namespace km::testing
