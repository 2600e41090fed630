// Quitting the real program while its model server (the real one, on the tiny test model) runs
// a report run: whichever way the program ends, no server process is started again or left
// behind, and the cut-off run is not recorded as a failure.
#include <gtest/gtest.h>
#include <signal.h>

#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <set>

#include "llama_server/tiny_model.h"
#include "model/database.h"
#include "platform/tray.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "ui/desktop_session.h"
#include "ui/page_driver.h"
#include "ui/session_bus.h"
#include "ui/web_process.h"
#include "util/device.h"

namespace km::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The processes whose command line names the file, and the parent of each.
std::vector<std::pair<pid_t, pid_t>> processes_using(const fs::path& file) {
  std::vector<std::pair<pid_t, pid_t>> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = slurp(entry.path() / "cmdline");
    if (cmdline.find(file.string()) == std::string::npos) continue;
    if (auto parent = live_parent(std::stoi(name))) found.emplace_back(std::stoi(name), *parent);
  }
  return found;
}

bool process_gone(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  return stat.empty() || stat.find(") Z ") != std::string::npos;
}

// How the user (or the system) ends the program.
enum class QuitPath { TrayItem, WindowSession, Terminate };

struct QuitCase {
  const char* name;
  QuitPath path;
};
void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.name; }

class QuitTest : public ::testing::TestWithParam<QuitCase> {
 protected:
  void SetUp() override {
    // The default model of the catalogue, served by the tiny test model's files.
    const fs::path tiny = llm::testing::tiny_models_dir();
    const fs::path models = session_.app_data() / "models" / "llama";
    fs::create_directories(models);
    fs::create_symlink(tiny / "tiny-model.gguf", model_file_);
    fs::create_symlink(tiny / "tiny-mmproj.gguf", models / "mmproj-Qwen3VL-2B-Instruct-Q8_0.gguf");

    // An hour of work yesterday, so a report run has something to send.
    std::time_t now = std::time(nullptr) - 86400;
    std::tm day{};
    localtime_r(&now, &day);
    char key[16];
    std::strftime(key, sizeof key, "%Y-%m-%d", &day);
    day_ = key;
    day.tm_hour = 10;
    day.tm_min = 0;
    day.tm_sec = 0;
    day.tm_isdst = -1;
    const int64_t start = std::mktime(&day);
    auto conn = must(model::open_database(session_.app_data()));
    for (auto [name, value] : {std::pair{"language", "\"en\""},
                               {"onboarding_completed", "true"},
                               {"llm_model", "qwen3-vl:2b"},
                               {"screenshot_enabled", "true"}}) {
      must(
          conn.run("INSERT INTO settings (key, value) VALUES (?1, ?2) "
                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                   std::string_view(name), std::string_view(value)));
    }
    // The buckets of this computer, as the program's collector names them.
    const std::string device = util::device_name();
    for (auto [prefix, type] :
         {std::pair{"kestrowmark-window_", "currentwindow"}, {"kestrowmark-afk_", "afkstatus"}}) {
      must(conn.run("INSERT INTO buckets (id, type, created) VALUES (?1, ?2, '2024-01-01')",
                    std::string_view(prefix + device), std::string_view(type)));
    }
    const std::string events =
        "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES "
        "(?3, ?1, ?2, '{\"app\":\"code\",\"title\":\"main\"}'), "
        "(?4, ?1, ?2, '{\"status\":\"not-afk\"}')";
    must(conn.run(events, start, start + 3600, std::string_view("kestrowmark-window_" + device),
                  std::string_view("kestrowmark-afk_" + device)));
    // Screenshots of ten windows to describe, so the run asks the model for a while.
    for (int i = 0; i < 10; ++i) {
      const int64_t captured_ms = (start + 120 * i) * 1000;
      const std::string rel = "screenshots/" + std::to_string(captured_ms) + ".webp";
      write_webp(session_.app_data() / rel, 64, 48);
      must(conn.run(
          "INSERT INTO screenshots (captured_at, path, scope, app) VALUES (?1, ?2, "
          "'active_window', ?3)",
          captured_ms, std::string_view(rel), std::string_view("app" + std::to_string(i))));
    }
  }

  DesktopSession session_;
  std::optional<PageDriver> page_{std::in_place, session_};
  fs::path model_file_ =
      session_.app_data() / "models" / "llama" / "Qwen3VL-2B-Instruct-Q4_K_M.gguf";
  std::string day_;
};

TEST_P(QuitTest, NoModelServerOutlivesTheProgram) {
  std::string failure;
  ASSERT_TRUE(page_->start("#recording-slot", &failure)) << failure;
  // The run goes on in the program while the test looks for its server.
  page_->run(
      "window.webkit.messageHandlers.km.postMessage({cmd: 'generate_report', args: {date: "
      "arguments[0]}}).catch(() => {}); return true;",
      json::array({day_}));
  std::vector<std::pair<pid_t, pid_t>> servers;
  ASSERT_TRUE(wait_until([&] {
    servers = processes_using(model_file_);
    return servers.size() == 1;
  })) << page_->invoke("get_report_error", {{"date", day_}}).dump();
  const pid_t server = servers[0].first;
  const pid_t program = servers[0].second;
  ASSERT_FALSE(process_gone(program));

  switch (GetParam().path) {
    case QuitPath::TrayItem: {
      SessionBus bus(session_.bus_address());
      const std::string label(
          platform::tray_item_label(platform::TrayItem::Quit, util::Lang::En, false));
      int quit = -1;
      ASSERT_TRUE(wait_until([&] {
        for (const auto& item : bus.tray_menu()) {
          if (item.label == label) quit = item.id;
        }
        return quit >= 0;
      }));
      ASSERT_TRUE(bus.click_tray_item(quit));
      break;
    }
    case QuitPath::WindowSession:
      page_.reset();  // the driver closes the window and ends the program
      break;
    case QuitPath::Terminate:
      ASSERT_EQ(::kill(program, SIGTERM), 0);
      break;
  }
  // The run cut off by the end must not start another server while the program ends.
  std::set<pid_t> seen{server};
  EXPECT_TRUE(wait_until([&] {
    for (auto [pid, parent] : processes_using(model_file_)) seen.insert(pid);
    return process_gone(program);
  })) << "the program ended";
  EXPECT_EQ(seen, std::set<pid_t>{server});
  EXPECT_TRUE(wait_until([&] { return process_gone(server); })) << "its server ended with it";
  EXPECT_TRUE(processes_using(model_file_).empty());
  // Nor is the cut-off request recorded as the day's failure.
  auto conn = must(model::open_database(session_.app_data()));
  EXPECT_EQ(query_int(conn,
                      "SELECT count(*) FROM report_generation_errors WHERE message LIKE "
                      "'%通信エラー%'"),
            0)
      << query_text(conn, "SELECT message FROM report_generation_errors").value_or("");
}

INSTANTIATE_TEST_SUITE_P(Paths, QuitTest,
                         ::testing::Values(QuitCase{"TrayQuitItem", QuitPath::TrayItem},
                                           QuitCase{"WindowSessionEnds", QuitPath::WindowSession},
                                           QuitCase{"Sigterm", QuitPath::Terminate}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace km::testing
