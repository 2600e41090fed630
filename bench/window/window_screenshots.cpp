// Screenshots of a live page: the real program records, with screenshots every 5 s (and the
// default collection interval of 5 s), while Chromium shows a page whose title changes every
// second, as a clock or a counter does. Prints how many screenshots were kept of those due in
// the measured time, and the longest gap between two of them.
//
// Runs in a private desktop (no window manager: the window with the focus is the active one).
// Chromium runs with its accessibility tree on (--force-renderer-accessibility), as the README
// asks users to start it, so that the program reads its page. The program starts with its
// window and closes it to the tray, as a user leaves it; then the browser has the focus.
//   bench_window_screenshots [seconds=150] [rule=none|domain]
// "domain" adds an exclusion rule on another site's domain, so that every picture of a browser
// waits for its page to be read.
#include <fmt/format.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "model/database.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"
#include "ui/desktop_session.h"
#include "ui/x_display.h"
#include "window/desktop_bench.h"

namespace {

using namespace km;
using namespace std::chrono_literals;

constexpr int kInterval = 5;
constexpr const char* kChromium = "/usr/lib/chromium/chromium";
constexpr const char* kTitleStart = "Ticking clock";

constexpr const char* kPage = R"(<!doctype html>
<html><head><title>Ticking clock 0</title></head>
<body><h1 id="n">0</h1>
<script>
let n = 0;
setInterval(() => {
  n += 1;
  document.title = "Ticking clock " + n;
  document.getElementById("n").textContent = n;
}, 1000);
</script></body></html>)";

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 150;
  const bool domain_rule = argc > 2 && std::string(argv[2]) == "domain";
  km::testing::DesktopSession session;
  {
    auto conn = km::testing::must(model::open_database(session.app_data()));
    bench::set_setting(conn, "onboarding_completed", "true");
    bench::set_setting(conn, "recording_enabled", "true");
    bench::set_setting(conn, "screenshot_enabled", "true");
    bench::set_setting(conn, "screenshot_interval", std::to_string(kInterval));
    if (domain_rule) {
      bench::set_setting(conn, "exclude_rules",
                         R"([{"field":"domain","match_type":"contains","value":"bank.example"}])");
    }
  }

  httplib::Server server;
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(kPage, "text/html");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  struct Stop {
    httplib::Server& server;
    std::thread& thread;
    ~Stop() {
      server.stop();
      thread.join();
    }
  } stop{server, serving};

  km::testing::XDisplay x(session.display());
  km::testing::Process program = session.start_program();
  std::optional<km::testing::TopWindow> window;
  if (!km::testing::wait_until([&] { return (window = x.find("main")).has_value(); })) {
    fmt::print(stderr, "the window did not open\n{}", session.program_output(0));
    return 1;
  }
  x.request_close(window->id);
  if (!km::testing::wait_until([&] { return !x.find("main").has_value(); })) {
    fmt::print(stderr, "the window did not hide\n");
    return 1;
  }

  km::testing::TempDir profile;
  km::testing::Process browser(
      {kChromium, "--no-sandbox", "--disable-gpu", "--no-first-run",
       "--disable-background-networking", "--disable-component-update", "--disable-sync",
       "--force-renderer-accessibility", "--user-data-dir=" + profile.path().string(),
       "--window-size=1000,700", fmt::format("http://127.0.0.1:{}/", port)},
      session.environment(), session.log_dir() / "chromium.log");
  std::optional<km::testing::TopWindow> page;
  auto page_shown = [&] {
    for (const auto& top : x.windows()) {
      if (top.viewable && top.title.starts_with(kTitleStart)) {
        page = top;
        return true;
      }
    }
    return false;
  };
  if (!km::testing::wait_until(page_shown)) {
    fmt::print(stderr, "Chromium showed no window with the page\n");
    return 1;
  }
  x.focus(page->id);
  // The browser's accessibility tree is built once it is asked for; the first pictures are not
  // counted.
  std::this_thread::sleep_for(10s);
  const int64_t from_ms = bench::now_secs() * 1000;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const int64_t to_ms = bench::now_secs() * 1000;

  auto conn = km::testing::must(model::open_database(session.app_data()));
  auto stmt = km::testing::must(
      conn.query("SELECT captured_at, COALESCE(app, ''), COALESCE(title, '') FROM screenshots "
                 "WHERE captured_at >= ?1 AND captured_at < ?2 ORDER BY captured_at",
                 from_ms, to_ms));
  int kept = 0;
  int64_t last = from_ms;
  int64_t longest_gap = 0;
  std::string first_title, last_title;
  while (*stmt.step()) {
    const int64_t at = stmt.column_int64(0);
    const std::string title = stmt.column_text(2);
    if (!title.starts_with(kTitleStart)) continue;
    if (kept == 0) first_title = title;
    last_title = title;
    ++kept;
    longest_gap = std::max(longest_gap, at - last);
    last = at;
  }
  longest_gap = std::max(longest_gap, to_ms - last);
  // One input row a tick: a tick that took no picture is told apart from one that came late.
  auto ticks = km::testing::must(conn.query(
      "SELECT COUNT(*) FROM input_metrics WHERE ended_at >= ?1 AND ended_at < ?2", from_ms, to_ms));
  const int64_t tick_count = *ticks.step() ? ticks.column_int64(0) : 0;
  const int expected = static_cast<int>((to_ms - from_ms) / 1000 / kInterval);
  fmt::print("{}\n", bench::machine_line());
  fmt::print("rule: {}; {} s measured, a screenshot due every {} s\n",
             domain_rule ? "domain" : "none", (to_ms - from_ms) / 1000, kInterval);
  fmt::print("kept {} of {} expected ({:.0f} %), longest gap {} s\n", kept, expected,
             expected ? 100.0 * kept / expected : 0.0, longest_gap / 1000);
  fmt::print("collector ticks in that time: {}\n", tick_count);
  fmt::print("titles: first \"{}\", last \"{}\"\n", first_title, last_title);
  return program.running() ? 0 : 1;
}
