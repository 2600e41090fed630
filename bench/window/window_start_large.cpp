// From the program's start to the first painted frame with a large database, beside a small one:
// the file not in the page cache (the first start after a login, as autostart starts it) and in
// it (a later start). The large file is written once per size into the artifacts folder and
// copied into each start's fresh data folder; for a cold start the copy is written to disk and
// dropped from the page cache (posix_fadvise DONTNEED; fincore prints what stayed). The small
// database gets the same treatment, so that the ratios compare the file's size alone.
//
//   bench_window_start_large [starts=3] [events=1000000]
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "model/database.h"
#include "support/db_fixture.h"
#include "ui/desktop_session.h"
#include "ui/page_driver.h"
#include "window/desktop_bench.h"

namespace {

using namespace km;
namespace fs = std::filesystem;

enum class Cache { Cold, Warm };

// Writes the file out and drops its pages from the page cache.
bool drop_from_page_cache(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool dropped = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return dropped;
}

// The file in the page cache, in percent, as fincore counts it.
std::string cached_share(const fs::path& file) {
  const std::string command =
      fmt::format("fincore --noheadings --output RES,SIZE '{}' 2>/dev/null", file.string());
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out.empty() ? std::string("?") : out;
}

fs::path make_database(int events) {
  const fs::path dir = fs::path(KM_ARTIFACTS_DIR) / fmt::format("start-large-{}", events);
  const fs::path file = dir / storage::kDatabaseFileName;
  if (fs::exists(file)) return file;
  fs::create_directories(dir);
  fmt::print("writing {} events into {} (once)\n", events, file.string());
  auto conn = km::testing::must(model::open_database(dir));
  bench::set_setting(conn, "onboarding_completed", "true");
  if (events > 0) {
    bench::add_device_buckets(conn);
    // Days well before today: the start's own views are those of an ordinary morning.
    constexpr int kPerDay = 20'000;
    const int64_t first_day = bench::now_secs() - (int64_t{events / kPerDay} + 30) * 86'400;
    for (int done = 0; done < events; done += kPerDay) {
      bench::write_large_day(conn, first_day + int64_t{done / kPerDay} * 86'400,
                             std::min(kPerDay, events - done));
    }
  }
  return file;
}

std::optional<double> measure_one(const fs::path& source, Cache cache) {
  km::testing::DesktopSession session;
  fs::create_directories(session.app_data());
  const fs::path file = session.app_data() / storage::kDatabaseFileName;
  fs::copy_file(source, file);
  if (cache == Cache::Cold) {
    if (!drop_from_page_cache(file)) fmt::print(stderr, "the file could not be dropped\n");
  } else {
    // Read once, as a start before this one did.
    (void)km::testing::slurp(file);
  }
  const std::string cached = cached_share(file);
  km::testing::PageDriver page(session);
  auto start = bench::start_to_first_paint(session, page);
  if (!start) return std::nullopt;
  const double ms = start->process_to_paint;
  // The login entry is written once the file's check has passed: the moment the start's
  // writes may go on.
  const fs::path autostart = session.config_home() / "autostart";
  const bool written = km::testing::wait_until([&] {
    std::error_code ec;
    return fs::is_directory(autostart, ec) && !fs::is_empty(autostart, ec);
  });
  const double writes_after =
      static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count()) -
      start->painted_at_epoch_ms;
  fmt::print(
      "  {:.0f} ms (in the page cache before the start, resident/size: {}); {}\n", ms, cached,
      written
          ? fmt::format("writes open {:.0f} ms after the frame (login entry written)", writes_after)
          : std::string("no login entry written within a minute"));
  return ms;
}

std::optional<double> median_of(int runs, const fs::path& source, Cache cache,
                                std::string_view name) {
  fmt::print("{}:\n", name);
  std::vector<double> figures;
  for (int i = 0; i < runs; ++i) {
    auto ms = measure_one(source, cache);
    if (!ms) return std::nullopt;
    figures.push_back(*ms);
  }
  auto spread = bench::spread(figures);
  fmt::print("  median {:.0f} ms (min {:.0f}, max {:.0f})\n", spread.median, spread.min,
             spread.max);
  return spread.median;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  const int events = argc > 2 ? std::atoi(argv[2]) : 1'000'000;
  const fs::path small = make_database(0);
  const fs::path large = make_database(events);
  fmt::print("program start -> first painted frame, {} starts each ({})\n", runs,
             bench::machine_line());
  auto small_cold = median_of(runs, small, Cache::Cold, "small database, not in the page cache");
  auto large_cold =
      median_of(runs, large, Cache::Cold, fmt::format("{} events, not in the page cache", events));
  auto small_warm = median_of(runs, small, Cache::Warm, "small database, in the page cache");
  auto large_warm =
      median_of(runs, large, Cache::Warm, fmt::format("{} events, in the page cache", events));
  if (!small_cold || !large_cold || !small_warm || !large_warm) return 1;
  fmt::print("ratio to the small database: cold {:.2f}x, warm {:.2f}x ({})\n",
             *large_cold / *small_cold, *large_warm / *small_warm, bench::machine_line());
  return 0;
}
