#include "window/desktop_bench.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/activity_db.h"
#include "support/db_fixture.h"
#include "support/test_images.h"
#include "ui/desktop_session.h"
#include "ui/page_driver.h"
#include "util/device.h"

namespace km::bench {

namespace fs = std::filesystem;
using km::testing::ActivityDb;
using km::testing::must;

std::string utc_date(int64_t secs) {
  std::time_t t = secs;
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&t));
  return text;
}

int64_t now_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void set_setting(sqlite::Connection& conn, std::string_view key, std::string_view value) {
  must(
      conn.run("INSERT INTO settings (key, value) VALUES (?1, ?2) "
               "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
               key, value));
}

void add_device_buckets(sqlite::Connection& conn) {
  const std::string device = util::device_name();
  for (auto [bucket, type] : {std::pair{ActivityDb::window_bucket(device), "currentwindow"},
                              {ActivityDb::afk_bucket(device), "afkstatus"},
                              {ActivityDb::web_bucket(device), "web.tabs"}}) {
    must(conn.run("INSERT INTO buckets (id, type, created) VALUES (?1, ?2, '2024-01-01T00:00:00Z')",
                  std::string_view(bucket), std::string_view(type)));
  }
}

namespace {

void add_event(sqlite::Connection& conn, const std::string& bucket, int64_t start, int64_t end,
               const std::string& data) {
  must(conn.run("INSERT INTO events (bucket_id, starttime, endtime, data) VALUES (?1, ?2, ?3, ?4)",
                std::string_view(bucket), start, end, std::string_view(data)));
}

}  // namespace

void write_fixture_day(sqlite::Connection& conn, const fs::path& app_data, int64_t from,
                       const std::string& date) {
  using km::testing::afk_data;
  using km::testing::web_data;
  using km::testing::window_data;
  const std::string device = util::device_name();
  const std::string window = ActivityDb::window_bucket(device);
  const std::string afk = ActivityDb::afk_bucket(device);
  auto at = [&](int minutes) { return from + minutes * 60; };
  set_setting(
      conn, "categories",
      R"([{"path":["Work","Dev"],"rules":[{"field":"app","match_type":"contains","value":"code"}],"color":"#3b82f6","weight":2},)"
      R"({"path":["Chat"],"rules":[{"field":"app","match_type":"contains","value":"slack"}],"color":"#ec4899","weight":-1}])");
  add_event(conn, window, at(0), at(30), window_data("code", "main.cpp"));
  add_event(conn, window, at(30), at(50), window_data("firefox", "Docs"));
  add_event(conn, window, at(60), at(80), window_data("slack", "general"));
  add_event(conn, ActivityDb::web_bucket(device), at(35), at(45), web_data("docs.example", "Docs"));
  add_event(conn, afk, at(0), at(50), afk_data("not-afk"));
  add_event(conn, afk, at(50), at(60), afk_data("afk"));
  add_event(conn, afk, at(60), at(80), afk_data("not-afk"));
  must(conn.run(
      "INSERT INTO manual_notes (created_at, body, tags) VALUES (?1, 'standup', '[\"team\"]')",
      at(40)));
  must(conn.run(
      "INSERT INTO timer_sessions (start, end, tag, note, created_at) VALUES (?1, ?2, 'deep', "
      "NULL, ?1)",
      at(120), at(150)));
  for (int minute : {10, 20}) {
    const int64_t ms = at(minute) * 1000;
    const std::string rel = fmt::format("screenshots/{}/{}.webp", date, ms);
    km::testing::write_webp(app_data / rel);
    must(conn.run(
        "INSERT INTO screenshots (captured_at, path, scope, monitor, app, title, analysis, "
        "analyzed_at) VALUES (?1, ?2, 'active_window', NULL, 'code', 'main.cpp', ?3, NULL)",
        ms, std::string_view(rel), std::string_view(minute == 10 ? "editing code" : "")));
  }
}

void write_small_day(sqlite::Connection& conn, int64_t from) {
  const std::string window = ActivityDb::window_bucket(util::device_name());
  add_event(conn, ActivityDb::afk_bucket(util::device_name()), from, from + 3000,
            km::testing::afk_data("not-afk"));
  for (int i = 0; i < 5; ++i) {
    add_event(conn, window, from + i * 600, from + i * 600 + 300,
              km::testing::window_data(i % 2 ? "code" : "slack", fmt::format("note {}", i)));
  }
}

void write_large_day(sqlite::Connection& conn, int64_t from, int items) {
  const std::string window = ActivityDb::window_bucket(util::device_name());
  must(conn.run("BEGIN"));
  for (int i = 0; i < items; ++i) {
    const int64_t start = from + int64_t{i} * 4;
    add_event(conn, window, start, start + 3,
              km::testing::window_data(i % 2 ? "code" : "slack", fmt::format("item {}", i)));
  }
  must(conn.run("COMMIT"));
}

bool drop_from_page_cache(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool dropped = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return dropped;
}

namespace {

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Fields of /proc/<pid>/stat after the name, which may hold spaces and parentheses.
std::vector<std::string> stat_fields(pid_t pid) {
  const std::string text = read_file(fmt::format("/proc/{}/stat", pid));
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(text.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;  // [0] state, [1] ppid, ... [19] starttime
}

bool has_display(pid_t pid, const std::string& display) {
  const std::string environ = read_file(fmt::format("/proc/{}/environ", pid));
  const std::string wanted = "DISPLAY=" + display;
  size_t at = 0;
  while (at < environ.size()) {
    const size_t end = environ.find('\0', at);
    if (environ.compare(at, (end == std::string::npos ? environ.size() : end) - at, wanted) == 0) {
      return true;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::vector<ProgramProcess> program_processes(const std::string& display) {
  std::error_code ec;
  const fs::path program = fs::canonical(KM_PROGRAM, ec);
  std::vector<std::pair<pid_t, pid_t>> all;  // pid, parent
  std::vector<ProgramProcess> found;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const pid_t pid = std::stoi(name);
    auto fields = stat_fields(pid);
    if (fields.size() < 2 || fields[0] == "Z") continue;
    all.emplace_back(pid, std::stoi(fields[1]));
    std::error_code link_error;
    if (fs::read_symlink(entry.path() / "exe", link_error) == program &&
        has_display(pid, display)) {
      found.push_back({pid, ""});
    }
  }
  // Everything started below the program, breadth first.
  for (size_t i = 0; i < found.size(); ++i) {
    for (auto [pid, parent] : all) {
      if (parent == found[i].pid) found.push_back({pid, ""});
    }
  }
  for (auto& process : found) {
    process.name = read_file(fmt::format("/proc/{}/comm", process.pid));
    while (!process.name.empty() && process.name.back() == '\n') process.name.pop_back();
  }
  return found;
}

std::optional<Memory> memory_mb(pid_t pid) {
  std::istringstream lines(read_file(fmt::format("/proc/{}/smaps_rollup", pid)));
  Memory memory;
  bool found = false;
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(':');
    const std::string key = line.substr(0, colon);
    double* field = key == "Rss"             ? &memory.rss
                    : key == "Pss"           ? &memory.pss
                    : key == "Private_Clean" ? &memory.private_pages
                    : key == "Private_Dirty" ? &memory.private_pages
                                             : nullptr;
    if (field == nullptr) continue;
    *field += std::stod(line.substr(colon + 1)) / 1024.0;
    found = found || key == "Pss";
  }
  return found ? std::optional<Memory>(memory) : std::nullopt;
}

std::optional<double> started_at_epoch_ms(pid_t pid) {
  auto fields = stat_fields(pid);
  if (fields.size() < 20) return std::nullopt;
  // The start is counted in clock ticks of the boot-time clock.
  const double since_boot_ms = std::stod(fields[19]) * 1000.0 / sysconf(_SC_CLK_TCK);
  timespec boot{};
  timespec real{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  clock_gettime(CLOCK_REALTIME, &real);
  const double boot_ms = boot.tv_sec * 1000.0 + boot.tv_nsec / 1e6;
  const double real_ms = real.tv_sec * 1000.0 + real.tv_nsec / 1e6;
  return real_ms - (boot_ms - since_boot_ms);
}

Spread spread(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

std::string machine_line() {
  std::string load = read_file("/proc/loadavg");
  std::istringstream fields(load);
  std::string one, five, fifteen;
  fields >> one >> five >> fifteen;
  return fmt::format("nproc {}, load {} {} {}", std::thread::hardware_concurrency(), one, five,
                     fifteen);
}

std::optional<FirstPaint> start_to_first_paint(km::testing::DesktopSession& session,
                                               km::testing::PageDriver& page) {
  std::string failure;
  if (!page.start("#recording-slot", &failure)) {
    fmt::print(stderr, "no page: {}\n", failure);
    return std::nullopt;
  }
  if (!page.wait_for("performance.getEntriesByName('km:first-paint').length")) return std::nullopt;
  auto processes = program_processes(session.display());
  if (processes.empty()) return std::nullopt;
  auto started = started_at_epoch_ms(processes.front().pid);
  const double origin = page.run("return performance.timeOrigin");
  const double in_page =
      page.run("return performance.getEntriesByName('km:first-paint')[0].startTime");
  if (!started) return std::nullopt;
  return FirstPaint{origin + in_page - *started, origin - *started,
                    origin + in_page - static_cast<double>(page.started_at_ms()), origin + in_page};
}

}  // namespace km::bench
