// From the program's start to the first painted frame of the page, over fresh starts in private
// desktops (the data folder of each start is new; the tour is closed). Each start is split in
// two: up to the moment the page begins to load (the page's time origin) and from there to the
// frame the page marks as its first painted one ("km:first-paint"). The start is the program
// process's own start as the kernel records it (10 ms steps); the time from the driver's request
// is printed beside it, as the window tests measure it. A second round starts with a log
// retention purge due on 200,000 old events, which the start's tasks carry out.
#include <fmt/format.h>

#include <cstdlib>

#include "model/database.h"
#include "support/db_fixture.h"
#include "ui/desktop_session.h"
#include "ui/page_driver.h"
#include "window/desktop_bench.h"

namespace {

using namespace km;

constexpr int kOldEvents = 200'000;

std::optional<bench::FirstPaint> measure_one(bool purge_due) {
  km::testing::DesktopSession session;
  {
    auto conn = km::testing::must(model::open_database(session.app_data()));
    bench::set_setting(conn, "onboarding_completed", "true");
    if (purge_due) {
      bench::add_device_buckets(conn);
      bench::set_setting(conn, "log_retention_enabled", "true");
      bench::set_setting(conn, "log_retention_days", "30");
      bench::write_large_day(conn, bench::now_secs() - 90 * 86'400, kOldEvents);
    }
  }
  km::testing::PageDriver page(session);
  return bench::start_to_first_paint(session, page);
}

// Prints the starts of one round and their medians; false when a start gave no figures.
bool measure_round(int runs, bool purge_due) {
  std::vector<double> to_paint, to_load, from_request;
  fmt::print("{}\n",
             purge_due ? fmt::format("with a log retention purge due on {} old events:", kOldEvents)
                       : std::string("fresh data folder:"));
  for (int i = 0; i < runs; ++i) {
    auto start = measure_one(purge_due);
    if (!start) return false;
    to_paint.push_back(start->process_to_paint);
    to_load.push_back(start->process_to_load);
    from_request.push_back(start->request_to_paint);
    fmt::print(
        "start {}: {:.0f} ms to the first painted frame, {:.0f} ms of it before the page "
        "began to load ({:.0f} ms from the driver's request)\n",
        i + 1, start->process_to_paint, start->process_to_load, start->request_to_paint);
  }
  auto paint = bench::spread(to_paint);
  auto load = bench::spread(to_load);
  auto request = bench::spread(from_request);
  fmt::print("median of {} starts ({}):\n", runs, bench::machine_line());
  fmt::print("  program start -> first painted frame  {:6.0f} ms (min {:.0f}, max {:.0f})\n",
             paint.median, paint.min, paint.max);
  fmt::print("  program start -> page begins to load  {:6.0f} ms (min {:.0f}, max {:.0f})\n",
             load.median, load.min, load.max);
  fmt::print("  driver request -> first painted frame {:6.0f} ms (min {:.0f}, max {:.0f})\n",
             request.median, request.min, request.max);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (!measure_round(runs, false)) return 1;
  return measure_round(runs, true) ? 0 : 1;
}
