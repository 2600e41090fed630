// The program's memory in the two states a user leaves it in: the window open on the dashboard
// of the fixture day, and the window hidden to the tray for a minute, recording on. Starts the
// real program (no automation) in a private desktop and prints the proportional set size (Pss of
// /proc/<pid>/smaps_rollup) of each of its processes, then their total; the private pages and
// the resident size beside it, which do not depend on what else runs on the machine.
//
// The fixture day is put on the current logical day (the start of day is set three hours back),
// so the dashboard shows it as the program opens. A picture of the window is saved beside the
// figures in the build's artifacts folder, to check what was measured.
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "model/database.h"
#include "support/db_fixture.h"
#include "ui/desktop_session.h"
#include "ui/x_display.h"
#include "window/desktop_bench.h"

namespace {

using namespace km;
using namespace std::chrono_literals;

double report(const std::string& state, const std::string& display) {
  bench::Memory total;
  fmt::print("{} ({})\n", state, bench::machine_line());
  for (const auto& process : bench::program_processes(display)) {
    auto memory = bench::memory_mb(process.pid);
    if (!memory) continue;
    total.pss += memory->pss;
    total.private_pages += memory->private_pages;
    total.rss += memory->rss;
    fmt::print("  {:<18} pid {:<8} pss {:7.1f} MB  private {:7.1f} MB  rss {:7.1f} MB\n",
               process.name, process.pid, memory->pss, memory->private_pages, memory->rss);
  }
  fmt::print("  {:<31} pss {:7.1f} MB  private {:7.1f} MB  rss {:7.1f} MB\n", "total", total.pss,
             total.private_pages, total.rss);
  return total.pss;
}

}  // namespace

int main(int argc, char** argv) {
  // Seconds to wait in each state.
  const int settle = argc > 1 ? std::atoi(argv[1]) : 15;
  const int hidden = argc > 2 ? std::atoi(argv[2]) : 60;
  // The program and its page read local times as UTC, as the fixture is written.
  setenv("TZ", "UTC", 1);
  km::testing::DesktopSession session;
  {
    auto conn = km::testing::must(model::open_database(session.app_data()));
    const int64_t day_start = (bench::now_secs() - 3 * 3600) / 3600 * 3600;
    const std::string date = bench::utc_date(day_start);
    const std::string start_of_day = fmt::format("{:02}:00", day_start % 86400 / 3600);
    bench::set_setting(conn, "start_of_day", start_of_day);
    bench::set_setting(conn, "onboarding_completed", "true");
    bench::set_setting(conn, "recording_enabled", "true");
    bench::add_device_buckets(conn);
    bench::write_fixture_day(conn, session.app_data(), day_start + 1800, date);
    fmt::print("fixture day {} (start of day {} UTC)\n", date, start_of_day);
  }
  km::testing::XDisplay x(session.display());
  const auto started = std::chrono::steady_clock::now();
  km::testing::Process program = session.start_program();
  std::optional<km::testing::TopWindow> window;
  if (!km::testing::wait_until([&] { return (window = x.find("main")).has_value(); })) {
    fmt::print(stderr, "the window did not open\n{}", session.program_output(0));
    return 1;
  }
  std::this_thread::sleep_until(started + std::chrono::seconds(settle));
  const auto picture = std::filesystem::path(KM_ARTIFACTS_DIR) / "bench-memory-dashboard.png";
  std::filesystem::create_directories(picture.parent_path());
  x.save_png(window->id, picture);
  const double open = report(fmt::format("window open on the dashboard, {} s after start", settle),
                             session.display());

  x.request_close(window->id);
  if (!km::testing::wait_until([&] { return !x.find("main").has_value(); })) {
    fmt::print(stderr, "the window did not hide\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(hidden));
  const double tray =
      report(fmt::format("hidden to the tray for {} s, recording on", hidden), session.display());
  fmt::print("total pss: open {:.1f} MB, in the tray {:.1f} MB\n", open, tray);
  return program.running() ? 0 : 1;
}
