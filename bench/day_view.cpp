// The day view of a heavy day against the plain read of the same rows, from a real SQLite file.
//
// 1x: 12 hours at a 5 s interval with a switch every 20 s on average (about 2,000 window
// events), 1,000 web events, 100 away events, 30 categories with 150 rules. 4x and 16x put four
// and sixteen times the events into the same hours.
//
// The category list's own cost, on the 1x day: "costly" is 20 categories whose one rule each is
// the 10-character regex "\pL{300}x1" (3,020 bytes as a file), stored as a list from before
// such rules were refused would be; "boards" is the ordinary list and one category of 200 title
// rules such as "^Checkout Pricing 17[\pL\pN ]{1,60} - Figma$", on a day where one window in four
// is a Figma board ("without_boards": that day with the ordinary list).
// BM_TimelineAndDashboardWithList is a view with a list kept compiled; .../AfterCategoryChange the
// first view after the list was stored again (a blank added or taken away, so that its text
// changed); .../AfterStart the first view on a connection of its own (run it alone for a start of
// the program: the members of each class are found once a process); BM_SetCategories the editor's
// save of a list; BM_SetCategoriesCjk the save of 200 new rules of three CJK characters and
// `\pL` (or `\w`); BM_ImportCategories the import of each list as a file. peak_rss_mb is the
// process's most resident memory so far, so it is read from a run of the one benchmark alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>

#include "commands/activity.h"
#include "commands/category_commands.h"
#include "model/categories.h"
#include "model/database.h"
#include "reports/generation_plan.h"
#include "reports/report_data.h"
#include "views/day_view.h"
#include "views/view_settings.h"

namespace {

using km::sqlite::Connection;

constexpr const char* kDevice = "benchpc";
constexpr const char* kDate = "2024-06-10";
constexpr int64_t kDayStart = 1717992000;  // 2024-06-10 04:00 UTC
constexpr int64_t kRecorded = 12 * 3600;

void check(const km::Result<void>& result) {
  if (!result) {
    fmt::print(stderr, "bench set-up failed: {}\n", km::app_error_debug(result.error()));
    std::abort();
  }
}

std::string categories_json() {
  nlohmann::json list = nlohmann::json::array();
  for (int c = 0; c < 30; ++c) {
    nlohmann::json rules = nlohmann::json::array();
    for (int r = 0; r < 5; ++r) {
      const int n = c * 5 + r;
      if (r % 2 == 0) {
        rules.push_back({{"field", "app"},
                         {"match_type", "contains"},
                         {"value", fmt::format("app{:02}", n % 40)},
                         {"ignore_case", true}});
      } else if (r == 1) {
        rules.push_back({{"field", "title"},
                         {"match_type", "regex"},
                         {"value", fmt::format("(?i)project[- ]{}\\b", n)},
                         {"ignore_case", false}});
      } else {
        rules.push_back({{"field", "domain"},
                         {"match_type", "contains"},
                         {"value", fmt::format("site{}.example", n % 60)},
                         {"ignore_case", true}});
      }
    }
    nlohmann::json path =
        c % 3 == 0 ? nlohmann::json{fmt::format("Top{}", c)}
                   : nlohmann::json{fmt::format("Top{}", c - c % 3), fmt::format("Sub{}", c)};
    list.push_back({{"path", path},
                    {"rules", rules},
                    {"color", fmt::format("#{:06X}", c * 4099)},
                    {"weight", c % 5 - 2}});
  }
  return list.dump();
}

std::string costly_categories_json() {
  nlohmann::json list = nlohmann::json::array();
  for (int c = 0; c < 20; ++c) {
    list.push_back({{"path", {fmt::format("Cat{}", c)}},
                    {"rules",
                     {{{"field", "combined"},
                       {"match_type", "regex"},
                       {"value", "\\pL{300}x1"},
                       {"ignore_case", true}}}},
                    {"color", "#3B82F6"},
                    {"weight", 1}});
  }
  return list.dump();
}

const char* board_word(int n) {
  static const char* const kWords[] = {"Checkout", "Onboarding", "Landing", "Pricing",
                                       "Settings", "Profile",    "Search",  "Mobile",
                                       "Tablet",   "Icons",      "Brand",   "Campaign"};
  return kWords[n % 12];
}

// A designer's list of boards: 200 rules of one category, each a board's name followed by the
// counted class of the rest of the title, as Figma titles its windows.
std::string board_categories_json() {
  nlohmann::json rules = nlohmann::json::array();
  for (int r = 0; r < 200; ++r) {
    rules.push_back({{"field", "title"},
                     {"match_type", "regex"},
                     {"value", fmt::format("^{} {} {}[\\pL\\pN ]{{1,60}} - Figma$", board_word(r),
                                           board_word(r / 12), r)},
                     {"ignore_case", true}});
  }
  nlohmann::json list = nlohmann::json::parse(categories_json());
  list.push_back(
      {{"path", {"Design", "Boards"}}, {"rules", rules}, {"color", "#F59E0B"}, {"weight", 1}});
  return list.dump();
}

// 200 rules of one category, each three CJK characters and then a class: `\pL` or `\w`. Each
// call takes characters no call before it took (up to 34 calls), as a user's new rules would.
std::string cjk_categories_json(const char* tail) {
  static uint32_t next = 0x4E00;
  auto append_utf8 = [](uint32_t c, std::string& out) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  };
  nlohmann::json rules = nlohmann::json::array();
  for (int r = 0; r < 200; ++r) {
    std::string value;
    for (int k = 0; k < 3; ++k) append_utf8(next++, value);
    rules.push_back({{"field", "title"},
                     {"match_type", "regex"},
                     {"value", value + tail},
                     {"ignore_case", true}});
  }
  if (next > 0x9FFF) std::abort();
  nlohmann::json list = nlohmann::json::parse(categories_json());
  list.push_back({{"path", {"Meetings"}}, {"rules", rules}, {"color", "#10B981"}, {"weight", 1}});
  return list.dump();
}

// One database file per scale and list, written once for the whole run; the list also as a
// file to import.
class HeavyDay {
 public:
  explicit HeavyDay(int scale, std::string categories = categories_json(),
                    bool design_titles = false)
      : categories_(std::move(categories)) {
    dir_ = std::filesystem::temp_directory_path() /
           fmt::format("km-bench-day-{}-{}{}-{:x}", getpid(), scale, design_titles ? "d" : "",
                       std::hash<std::string>{}(categories_));
    std::filesystem::remove_all(dir_);
    auto conn = km::model::open_database(dir_);
    if (!conn) std::abort();
    fill(*conn, scale, categories_, design_titles);
    db_ = std::make_unique<km::app::Db>(std::move(*conn));
    categories_file_ = (dir_ / "categories.json").string();
    std::ofstream(categories_file_) << categories_;
  }
  ~HeavyDay() {
    db_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  km::app::Db& db() { return *db_; }
  // Another connection to the same file, as a start of the program opens it.
  std::unique_ptr<km::app::Db> reopen() const {
    auto conn = km::model::open_database(dir_);
    if (!conn) std::abort();
    return std::make_unique<km::app::Db>(std::move(*conn));
  }
  const std::string& categories() const { return categories_; }
  const std::string& categories_file() const { return categories_file_; }

 private:
  static void fill(Connection& conn, int scale, const std::string& categories, bool design_titles) {
    std::mt19937 random(42 + scale);
    check(conn.execute("BEGIN"));
    for (auto [kind, type] :
         {std::pair{"window", "currentwindow"}, {"afk", "afkstatus"}, {"web", "web.tabs"}}) {
      check(conn.run("INSERT INTO buckets (id, type, created) VALUES (?1, ?2, '2024-01-01')",
                     fmt::format("kestrowmark-{}_{}", kind, kDevice), std::string_view(type)));
    }
    auto insert = [&](const char* kind, int64_t start, int64_t end, const std::string& data) {
      check(
          conn.run("INSERT INTO events (bucket_id, starttime, endtime, data) "
                   "VALUES (?1, ?2, ?3, ?4)",
                   fmt::format("kestrowmark-{}_{}", kind, kDevice), start, end, data));
    };
    // Window events: switches every 20 s on average (5 s to 35 s), fewer seconds at scale.
    const int64_t mean = 20 * 1000 / scale;  // milliseconds
    std::uniform_int_distribution<int64_t> length(mean / 4, mean * 7 / 4);
    std::uniform_int_distribution<int> app(0, 39), title(0, 9);
    int64_t t_ms = 0;
    while (t_ms < kRecorded * 1000) {
      const int64_t next = t_ms + length(random);
      const int a = app(random);
      const int64_t start = kDayStart + t_ms / 1000;
      const int64_t end = std::max(start + 1, kDayStart + next / 1000);
      // With design titles, one window in four is a board in Figma, one of 400 names.
      if (design_titles && a % 4 == 0) {
        const int board = static_cast<int>(random() % 400);
        insert("window", start, end,
               nlohmann::json{
                   {"app", "Figma"},
                   {"title", fmt::format("{} {} {} draft {} - Figma", board_word(board),
                                         board_word(board / 12), board % 200, title(random))}}
                   .dump());
      } else {
        insert(
            "window", start, end,
            nlohmann::json{{"app", fmt::format("app{:02}", a)},
                           {"title", fmt::format("Project-{} file {}.txt", a * 3, title(random))}}
                .dump());
      }
      t_ms = next;
    }
    // Web events: half as many, spread over the same hours.
    const int64_t web_count = 1000 * scale;
    std::uniform_int_distribution<int> site(0, 79);
    for (int64_t i = 0; i < web_count; ++i) {
      const int64_t start = kDayStart + i * kRecorded / web_count;
      const int64_t end = start + std::max<int64_t>(1, kRecorded / web_count);
      const int s = site(random);
      insert("web", start, end,
             nlohmann::json{{"domain", fmt::format("site{}.example", s)},
                            {"title", fmt::format("Page {}", s % 7)},
                            {"url", fmt::format("https://site{}.example/", s)}}
                 .dump());
    }
    // Away events: present periods with short away breaks.
    const int64_t away_count = 100 * scale;
    const int64_t slot = kRecorded / away_count;
    for (int64_t i = 0; i < away_count; ++i) {
      const int64_t start = kDayStart + i * slot;
      const bool present = i % 2 == 0;
      insert("afk", start, start + slot,
             nlohmann::json{{"status", present ? "not-afk" : "afk"}}.dump());
    }
    check(
        conn.run("INSERT INTO settings (key, value) VALUES ('categories', ?1) "
                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                 categories));
    check(conn.execute("COMMIT"));
  }

  std::string categories_;
  std::filesystem::path dir_;
  std::string categories_file_;
  std::unique_ptr<km::app::Db> db_;
};

HeavyDay& day(int scale) {
  static std::map<int, std::unique_ptr<HeavyDay>> days;
  auto& slot = days[scale];
  if (!slot) slot = std::make_unique<HeavyDay>(scale);
  return *slot;
}

// Boards and WithoutBoards are days with design titles, with the boards list and without it.
enum class List { Ordinary, Costly, Boards, WithoutBoards };

HeavyDay& day_with_list(List list) {
  static std::unique_ptr<HeavyDay> costly_day, boards_day, without_boards_day;
  switch (list) {
    case List::Ordinary:
      return day(1);
    case List::Costly:
      if (!costly_day) costly_day = std::make_unique<HeavyDay>(1, costly_categories_json());
      return *costly_day;
    case List::Boards:
      if (!boards_day) boards_day = std::make_unique<HeavyDay>(1, board_categories_json(), true);
      return *boards_day;
    case List::WithoutBoards:
      if (!without_boards_day) {
        without_boards_day = std::make_unique<HeavyDay>(1, categories_json(), true);
      }
      return *without_boards_day;
  }
  std::abort();
}

// The most memory the process has held so far.
double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void set_device() {
  setenv("COMPUTERNAME", kDevice, 1);
  setenv("TZ", "UTC", 1);
  tzset();
}

// The rows the view reads, read and kept with nothing done to them.
void BM_PlainRead(benchmark::State& state) {
  set_device();
  auto& heavy = day(static_cast<int>(state.range(0)));
  int64_t rows = 0;
  for (auto _ : state) {
    auto guard = heavy.db().lock();
    rows = 0;
    for (const char* kind : {"window", "afk", "web"}) {
      auto stmt = guard->query(
          "SELECT id, starttime, endtime, data FROM events WHERE bucket_id = ?1 AND "
          "starttime < ?2 AND endtime > ?3 ORDER BY starttime ASC",
          fmt::format("kestrowmark-{}_{}", kind, kDevice), kDayStart + 86400, kDayStart);
      std::vector<std::tuple<int64_t, int64_t, int64_t, std::string>> events;
      while (*stmt->step()) {
        events.emplace_back(stmt->column_int64(0), stmt->column_int64(1), stmt->column_int64(2),
                            stmt->column_text(3));
      }
      rows += static_cast<int64_t>(events.size());
      benchmark::DoNotOptimize(events);
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_DayView(benchmark::State& state) {
  set_device();
  auto& heavy = day(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto guard = heavy.db().lock();
    auto view = km::views::build_day_view(guard.conn(), kDate, {}, false, kDayStart);
    if (!view) std::abort();
    benchmark::DoNotOptimize(view);
  }
}

// What a report run builds before it calls the model: the report data over every device and
// both prompt messages. Aim: at most 1.5x BM_DayView.
void BM_ReportDataAndPrompts(benchmark::State& state) {
  set_device();
  auto& heavy = day(static_cast<int>(state.range(0)));
  const km::reports::ReportRunSettings settings;
  for (auto _ : state) {
    auto guard = heavy.db().lock();
    auto data = km::reports::build_report_data(guard.conn(), kDate, settings.view_settings(),
                                               kDayStart, false);
    if (!data) std::abort();
    auto plan = km::reports::make_generation_plan(*data, settings, km::util::Lang::En);
    auto messages = km::reports::current_report_prompt(plan);
    benchmark::DoNotOptimize(messages);
  }
}

// Both commands as the page calls them, JSON text included.
void timeline_and_dashboard(km::app::Db& db) {
  auto timeline = km::commands::get_timeline(db, kDate);
  auto dashboard = km::commands::get_dashboard(db, kDate);
  if (!timeline || !dashboard) std::abort();
  auto text = km::commands::timeline_json(*timeline).dump() +
              km::commands::dashboard_json(*dashboard).dump();
  benchmark::DoNotOptimize(text);
}

void BM_TimelineAndDashboard(benchmark::State& state) {
  set_device();
  auto& heavy = day(static_cast<int>(state.range(0)));
  for (auto _ : state) timeline_and_dashboard(heavy.db());
}

void BM_TimelineAndDashboardWithList(benchmark::State& state, List list) {
  set_device();
  auto& heavy = day_with_list(list);
  for (auto _ : state) timeline_and_dashboard(heavy.db());
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

void BM_TimelineAndDashboardAfterCategoryChange(benchmark::State& state, List list) {
  set_device();
  auto& heavy = day_with_list(list);
  bool blank = false;
  for (auto _ : state) {
    state.PauseTiming();
    blank = !blank;
    {
      auto guard = heavy.db().lock();
      check(guard->run("UPDATE settings SET value = ?1 WHERE key = 'categories'",
                       heavy.categories() + (blank ? " " : "")));
    }
    state.ResumeTiming();
    timeline_and_dashboard(heavy.db());
  }
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

// The first view after a start: a connection of its own, with nothing kept from another. Run
// alone (--benchmark_filter) for the cost of a start of the program, which also finds the
// members of each class once.
void BM_TimelineAndDashboardAfterStart(benchmark::State& state, List list) {
  set_device();
  auto& heavy = day_with_list(list);
  for (auto _ : state) {
    state.PauseTiming();
    auto reopened = heavy.reopen();
    state.ResumeTiming();
    timeline_and_dashboard(*reopened);
    state.PauseTiming();
    reopened.reset();
    state.ResumeTiming();
  }
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

// The editor's save of the whole list, as the page sends it.
void BM_SetCategories(benchmark::State& state, List list) {
  set_device();
  auto& heavy = day_with_list(list);
  auto categories = km::model::parse_categories(heavy.categories());
  if (!categories) std::abort();
  for (auto _ : state) {
    if (!km::commands::set_categories(heavy.db(), *categories)) std::abort();
  }
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

// The save of 200 new rules of three CJK characters and a class, with characters the process
// has not seen before in every iteration.
void BM_SetCategoriesCjk(benchmark::State& state, const char* tail) {
  set_device();
  auto& heavy = day_with_list(List::Ordinary);
  for (auto _ : state) {
    state.PauseTiming();
    auto categories = km::model::parse_categories(cjk_categories_json(tail));
    if (!categories) std::abort();
    state.ResumeTiming();
    if (!km::commands::set_categories(heavy.db(), *categories)) std::abort();
  }
}

void BM_ImportCategories(benchmark::State& state, List list) {
  set_device();
  auto& heavy = day_with_list(list);
  bool accepted = false;
  for (auto _ : state) {
    auto imported = km::commands::import_categories(heavy.db(), heavy.categories_file());
    accepted = imported.has_value();
    benchmark::DoNotOptimize(imported);
  }
  state.counters["accepted"] = accepted ? 1 : 0;
}

BENCHMARK(BM_PlainRead)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayView)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportDataAndPrompts)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineAndDashboard)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TimelineAndDashboardWithList, costly, List::Costly)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(BM_TimelineAndDashboardWithList, boards, List::Boards)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TimelineAndDashboardWithList, without_boards, List::WithoutBoards)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TimelineAndDashboardAfterCategoryChange, ordinary, List::Ordinary)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TimelineAndDashboardAfterCategoryChange, costly, List::Costly)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(BM_TimelineAndDashboardAfterCategoryChange, boards, List::Boards)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TimelineAndDashboardAfterCategoryChange, without_boards, List::WithoutBoards)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TimelineAndDashboardAfterStart, without_boards, List::WithoutBoards)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_TimelineAndDashboardAfterStart, boards, List::Boards)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_SetCategories, without_boards, List::WithoutBoards)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetCategories, boards, List::Boards)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetCategoriesCjk, letter, "\\pL")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_SetCategoriesCjk, word, "\\w")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_ImportCategories, ordinary, List::Ordinary)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportCategories, costly, List::Costly)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
