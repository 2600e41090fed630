// Another program holding the database while the page loads its data: the window goes on
// answering, and the calls that wait for the file answer once it is free.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/database.h"
#include "platform/tray.h"
#include "storage/sqlite.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"
#include "ui/desktop_session.h"
#include "ui/page_driver.h"
#include "ui/session_bus.h"
#include "ui/web_process.h"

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

// The tray's quit item while another program holds the database and page calls wait for it:
// the program ends within seconds, not when the hold ends, and keeps what it had written.
TEST_F(LockedDatabaseWindowTest, QuitEndsTheProgramWhileAnotherProgramHoldsTheDatabase) {
  const json written = page_.invoke("add_note", {{"body", "before the hold"}});
  ASSERT_TRUE(written.contains("ok")) << written.dump();
  auto other = must(sqlite::Connection::open(session_.app_data() / "kestrowmark.db"));
  must(other.execute("BEGIN EXCLUSIVE"));
  page_.run(R"(
    for (let i = 0; i < 4; i++) {
      window.webkit.messageHandlers.km
        .postMessage({cmd: 'get_dashboard', args: {date: '2026-01-02'}}).catch(() => {});
    }
    return true;
  )");
  std::vector<pid_t> programs;
  for (const auto& process : program_processes(session_.display())) programs.push_back(process.pid);
  ASSERT_FALSE(programs.empty());

  SessionBus bus(session_.bus_address());
  int quit = -1;
  ASSERT_TRUE(wait_until([&] {
    for (const auto& item : bus.tray_menu()) {
      for (auto lang : {util::Lang::Ja, util::Lang::En}) {
        if (item.label == platform::tray_item_label(platform::TrayItem::Quit, lang, false)) {
          quit = item.id;
        }
      }
    }
    return quit >= 0;
  }));
  ASSERT_TRUE(bus.click_tray_item(quit));
  // Far more than the end takes; the hold itself lasts until the test lets go.
  auto gone = [](pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    return stat.empty() || stat.find(") Z ") != std::string::npos;
  };
  EXPECT_TRUE(
      wait_until([&] { return std::ranges::all_of(programs, gone); }, std::chrono::seconds(10)))
      << session_.program_output(0);
  must(other.execute("ROLLBACK"));
  auto conn = must(sqlite::Connection::open(session_.app_data() / "kestrowmark.db"));
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM manual_notes WHERE body = 'before the hold'"), 1);
}

}  // namespace
}  // namespace km::testing
