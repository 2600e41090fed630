// From the program's start to the first painted frame with a large database, beside a small one:
// the file not in the page cache (the first start after a login, as autostart starts it) and in
// it (a later start). The large file is written once per size into the artifacts folder and
// copied into each start's fresh data folder; for a cold start the copy is written to disk and
// dropped from the page cache (posix_fadvise DONTNEED; fincore prints what stayed). The small
// database gets the same treatment, so that the ratios compare the file's size alone.
//
// The second part is the first view of the large file, cold: the program started once on the
// copy (which checks it, a copy is no file a clean end left), then ended cleanly from the tray's
// Quit item, or killed (an end that was not clean); the file dropped from the page cache; and a
// start whose page sends a note as soon as it has painted, then reads the last day with records
// while the note waits, and looks for the notice that tells why it waits.
//
//   bench_window_start_large [starts=3] [events=1000000] [parts=frame,view]
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "model/database.h"
#include "platform/tray.h"
#include "support/db_fixture.h"
#include "ui/desktop_session.h"
#include "ui/page_driver.h"
#include "ui/session_bus.h"
#include "util/lang.h"
#include "window/desktop_bench.h"

namespace {

using namespace km;
namespace fs = std::filesystem;

enum class Cache { Cold, Warm };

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

// The logical day of the last large day make_database writes.
std::string last_large_day(int events) {
  constexpr int kPerDay = 20'000;
  const int64_t first_day = bench::now_secs() - (int64_t{events / kPerDay} + 30) * 86'400;
  const std::time_t last = first_day + int64_t{(events - 1) / kPerDay} * 86'400 + 3'600;
  std::tm day{};
  localtime_r(&last, &day);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &day);
  return text;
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
    if (!bench::drop_from_page_cache(file)) fmt::print(stderr, "the file could not be dropped\n");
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

double now_ms() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
}

enum class End { Clean, NotClean };

// The start's writes may go on: the login entry is written once the file's check has passed.
bool writes_opened(km::testing::DesktopSession& session) {
  const fs::path autostart = session.config_home() / "autostart";
  return km::testing::wait_until(
      [&] {
        std::error_code ec;
        return fs::is_directory(autostart, ec) && !fs::is_empty(autostart, ec);
      },
      std::chrono::minutes(5));
}

// The tray's Quit item, in whichever language the program runs.
bool quit_from_tray(km::testing::DesktopSession& session) {
  km::testing::SessionBus bus(session.bus_address());
  int quit = -1;
  const bool found = km::testing::wait_until([&] {
    for (const auto& item : bus.tray_menu()) {
      for (auto lang : util::kAllLangs) {
        if (item.label == platform::tray_item_label(platform::TrayItem::Quit, lang, false)) {
          quit = item.id;
        }
      }
    }
    return quit >= 0;
  });
  return found && bus.click_tray_item(quit);
}

bool program_gone(km::testing::DesktopSession& session) {
  return km::testing::wait_until(
      [&] { return bench::program_processes(session.display()).empty(); }, std::chrono::minutes(2));
}

// One start to the first view as described at the top; false when a step failed.
bool first_view_once(const fs::path& source, End end, const std::string& day) {
  km::testing::DesktopSession session;
  fs::create_directories(session.app_data());
  const fs::path file = session.app_data() / storage::kDatabaseFileName;
  fs::copy_file(source, file);
  {
    km::testing::PageDriver page(session);
    if (!bench::start_to_first_paint(session, page) || !writes_opened(session)) return false;
    if (end == End::Clean) {
      if (!quit_from_tray(session)) return false;
    } else {
      for (const auto& process : bench::program_processes(session.display())) {
        ::kill(process.pid, SIGKILL);
      }
    }
    if (!program_gone(session)) return false;
  }
  // The record a clean end leaves beside the file, when this program writes one.
  const bool recorded = fs::exists(session.app_data() / "kestrowmark.clean-end");
  if (!bench::drop_from_page_cache(file)) fmt::print(stderr, "the file could not be dropped\n");
  const std::string cached = cached_share(file);

  km::testing::PageDriver page(session);
  auto start = bench::start_to_first_paint(session, page);
  if (!start) return false;
  // The note is sent without waiting for its answer, then the chosen day is read: a read that
  // queued behind the note would wait as long as the note.
  const nlohmann::json note = {{"body", "first view"}, {"tags", nlohmann::json::array()}};
  page.run(
      "window.kmBenchNote = null; window.webkit.messageHandlers.km.postMessage({cmd: "
      "'add_note', args: arguments[0]}).then((ok) => { window.kmBenchNote = {ok}; }, (err) => "
      "{ window.kmBenchNote = {err: String(err)}; }); return true;",
      nlohmann::json::array({note}));
  const double sent = now_ms();
  page.run(
      "window.kmBenchRead = null; window.webkit.messageHandlers.km.postMessage({cmd: "
      "'get_dashboard', args: {date: arguments[0]}}).then((ok) => { window.kmBenchRead = "
      "'ok'; }, (err) => { window.kmBenchRead = String(err); }); return true;",
      nlohmann::json::array({day}));
  // Looked for together: on a small file the check may be over before the first look.
  std::optional<double> read_ms, told_ms, saved_ms;
  nlohmann::json read = nullptr;
  km::testing::wait_until(
      [&] {
        auto seen = page.run(
            "return [window.kmBenchRead, "
            "!!document.querySelector('[data-notice=\"database-check\"]'), "
            "window.kmBenchNote];");
        const double at = now_ms() - sent;
        if (!read_ms && !seen[0].is_null()) {
          read_ms = at;
          read = seen[0];
        }
        if (!told_ms && seen[1] == true) told_ms = at;
        if (!saved_ms && !seen[2].is_null()) saved_ms = at;
        return read_ms && saved_ms;
      },
      std::chrono::minutes(5));
  const bool saved = saved_ms.has_value();
  fmt::print(
      "  note answered after {:.0f} ms; read of {} answered after {:.0f} ms ({}); notice {} "
      "({}; cached {})\n",
      saved_ms.value_or(-1.0), day, read_ms.value_or(-1.0), read.dump().substr(0, 100),
      told_ms ? fmt::format("seen after {:.0f} ms", *told_ms) : std::string("not seen"),
      recorded ? "clean end recorded" : "no clean end recorded", cached);
  return read == "ok" && saved;
}

bool first_views(int runs, const fs::path& large, int events) {
  const std::string day = last_large_day(events);
  for (End end : {End::Clean, End::NotClean}) {
    fmt::print("{} events, first view after {} end, not in the page cache:\n", events,
               end == End::Clean ? "a clean" : "an unclean");
    for (int i = 0; i < runs; ++i) {
      if (!first_view_once(large, end, day)) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  const int events = argc > 2 ? std::atoi(argv[2]) : 1'000'000;
  const std::string parts = argc > 3 ? argv[3] : "frame,view";
  const fs::path small = make_database(0);
  const fs::path large = make_database(events);
  if (parts.find("view") != std::string::npos && !first_views(runs, large, events)) return 1;
  if (parts.find("frame") == std::string::npos) return 0;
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
