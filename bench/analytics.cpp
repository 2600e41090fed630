// Period analytics and the uncategorised list over a month of three devices, to show how the
// time grows from a day to a week to a month. Each device records heavy days: a window switch
// every ~30 s for 14 hours, a browser page over a third of that time, away breaks.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/analytics_commands.h"
#include "model/database.h"
#include "storage/bucket_repo.h"
#include "storage/settings_repo.h"
#include "util/civil_date.h"

namespace {

using namespace km;

constexpr int kDevices = 3;
constexpr unsigned kDays = 31;  // May 2024
constexpr int kSwitchesPerDay = 14 * 3600 / 30;

std::filesystem::path g_bench_dir;  // removed at exit

struct Fixture {
  std::filesystem::path dir;
  std::shared_ptr<app::Db> db;
  util::ManualClock clock{0};
};

void check(const Result<void>& result) {
  if (!result) throw std::runtime_error(app_error_debug(result.error()));
}

Fixture& fixture() {
  static Fixture* f = [] {
    setenv("TZ", "UTC", 1);
    tzset();
    auto* made = new Fixture;
    char pattern[] = "/tmp/kestrowmark-bench-XXXXXX";
    made->dir = mkdtemp(pattern);
    g_bench_dir = made->dir;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(g_bench_dir, ignored);
    });
    auto conn = model::open_database(made->dir);
    if (!conn) throw std::runtime_error(app_error_debug(conn.error()));
    made->db = std::make_shared<app::Db>(std::move(*conn));
    made->clock.set_secs(util::days_from_civil({2024, 6, 2}) * 86400);

    auto guard = made->db->lock();
    auto& c = guard.conn();
    // A realistic list: twenty categories of a few rules each, one regex among them.
    nlohmann::json categories = nlohmann::json::array();
    for (int i = 0; i < 20; ++i) {
      categories.push_back({{"path", {"Group" + std::to_string(i % 5), "Cat" + std::to_string(i)}},
                            {"rules",
                             {{{"field", "app"},
                               {"match_type", "contains"},
                               {"value", "app" + std::to_string(i) + "."},
                               {"ignore_case", true}},
                              {{"field", "title"},
                               {"match_type", "regex"},
                               {"value", "^Doc " + std::to_string(i) + "\\b"},
                               {"ignore_case", true}},
                              {{"field", "domain"},
                               {"match_type", "contains"},
                               {"value", "site" + std::to_string(i) + ".example"},
                               {"ignore_case", true}}}},
                            {"color", "#123456"},
                            {"weight", i % 5 - 2}});
    }
    check(storage::set_setting(c, "categories", categories.dump()));
    check(c.execute("BEGIN"));
    for (int d = 0; d < kDevices; ++d) {
      const std::string name = "device" + std::to_string(d);
      check(storage::ensure_bucket(c, "kestrowmark-window_" + name, "currentwindow", "t"));
      check(storage::ensure_bucket(c, "kestrowmark-afk_" + name, "afkstatus", "t"));
      check(storage::ensure_bucket(c, "kestrowmark-web_" + name, "web.tabs", "t"));
      auto insert = c.prepare(
          "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES (?1, ?2, ?3, ?4)");
      if (!insert) throw std::runtime_error("prepare");
      auto add = [&](const std::string& bucket, int64_t start, int64_t end,
                     const std::string& data) {
        check(insert->bind_all(bucket, start, end, data));
        check(insert->run());
        check(insert->reset());
      };
      for (unsigned day = 1; day <= kDays; ++day) {
        const int64_t morning = util::days_from_civil({2024, 5, day}) * 86400 + 8 * 3600;
        // Present for 50 minutes, away for 10, all day.
        for (int64_t t = morning; t < morning + 14 * 3600; t += 3600) {
          add("kestrowmark-afk_" + name, t, t + 3000, R"({"status":"not-afk"})");
          add("kestrowmark-afk_" + name, t + 3000, t + 3600, R"({"status":"afk"})");
        }
        for (int i = 0; i < kSwitchesPerDay; ++i) {
          const int64_t start = morning + i * 30;
          const int app = (i * 7 + d) % 40;  // half of them match no category
          const std::string title = (i % 3 == 0 ? "Doc " : "Untitled ") + std::to_string(i % 90);
          add("kestrowmark-window_" + name, start, start + 30,
              nlohmann::json{{"app", "app" + std::to_string(app) + ".bin"}, {"title", title}}
                  .dump());
          if (i % 3 == 1) {
            add("kestrowmark-web_" + name, start + 5, start + 25,
                nlohmann::json{{"domain", "site" + std::to_string(i % 30) + ".example"},
                               {"title", title}}
                    .dump());
          }
        }
      }
    }
    check(c.execute("COMMIT"));
    return made;
  }();
  return *f;
}

void BM_GetAnalytics(benchmark::State& state, const char* period) {
  auto& f = fixture();
  for (auto _ : state) {
    auto result = commands::get_analytics(*f.db, period, "2024-05-15", std::nullopt, f.clock);
    if (!result) state.SkipWithError(app_error_debug(result.error()).c_str());
    benchmark::DoNotOptimize(result);
  }
}

void BM_GetUncategorizedItems(benchmark::State& state, const char* period) {
  auto& f = fixture();
  for (auto _ : state) {
    auto result = commands::get_uncategorized_items(*f.db, period, "2024-05-15", f.clock);
    if (!result) state.SkipWithError(app_error_debug(result.error()).c_str());
    benchmark::DoNotOptimize(result);
  }
}

BENCHMARK_CAPTURE(BM_GetAnalytics, day, "day")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetAnalytics, week, "week")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetAnalytics, month, "month")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetUncategorizedItems, day, "day")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetUncategorizedItems, week, "week")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetUncategorizedItems, month, "month")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
