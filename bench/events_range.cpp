// Today's events query against histories of one week, one month and one year.
//
// Generated data: three buckets sampled every 5 s (window and web events of 5 s to a few
// minutes over ten active hours a day, away events covering the rest). "today" reads the
// current logical day of each bucket through events_in_range; "plain" runs the bare overlap
// statement, whose index use bounds only the start from above, for comparison.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "model/database.h"
#include "storage/bucket_repo.h"
#include "storage/event_repo.h"

namespace {

using namespace km;
namespace fs = std::filesystem;

constexpr int64_t kDay = 86400;
constexpr int64_t kFirstDay = 1'700'000'000 / kDay * kDay;
const char* const kBuckets[] = {"kestrowmark-window_bench", "kestrowmark-afk_bench",
                                "kestrowmark-web_bench"};

struct History {
  fs::path dir;
  sqlite::Connection conn;
  int64_t today_start = 0;
  ~History() {
    conn = sqlite::Connection();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

void check(const Result<void>& result) {
  if (!result) throw std::runtime_error(app_error_debug(result.error()));
}

void insert(sqlite::Connection& conn, const char* bucket, int64_t start, int64_t end,
            const std::string& data) {
  check(conn.run("INSERT INTO events (bucket_id, starttime, endtime, data) VALUES (?1, ?2, ?3, ?4)",
                 bucket, start, end, data));
}

// Active hours 09:00-19:00 each day: window and web events of whole 5 s samples.
std::unique_ptr<History> build_history(int days) {
  auto history = std::make_unique<History>();
  history->dir = fs::temp_directory_path() / ("km-bench-events-" + std::to_string(days));
  fs::remove_all(history->dir);
  auto opened = model::open_database(history->dir);
  if (!opened) throw std::runtime_error(app_error_debug(opened.error()));
  history->conn = std::move(*opened);
  auto& conn = history->conn;
  check(storage::ensure_bucket(conn, kBuckets[0], "currentwindow", "0"));
  check(storage::ensure_bucket(conn, kBuckets[1], "afkstatus", "0"));
  check(storage::ensure_bucket(conn, kBuckets[2], "web.tabs", "0"));

  std::mt19937 random(42);
  check(conn.execute("BEGIN"));
  for (int d = 0; d < days; ++d) {
    const int64_t day = kFirstDay + d * kDay;
    const int64_t active_start = day + 9 * 3600;
    const int64_t active_end = day + 19 * 3600;
    insert(conn, kBuckets[1], active_start, active_end, R"({"status":"not-afk"})");
    insert(conn, kBuckets[1], active_end, active_start + kDay, R"({"status":"afk"})");
    for (int b : {0, 2}) {
      const int max_samples = b == 0 ? 24 : 48;
      for (int64_t t = active_start; t < active_end;) {
        const int64_t length = 5 * (1 + static_cast<int64_t>(random() % max_samples));
        const unsigned n = random();
        insert(conn, kBuckets[b], t, t + length,
               fmt::format(R"({{"app":"app{}","title":"title {}"}})", n % 20, n % 500));
        t += length;
      }
    }
  }
  check(conn.execute("COMMIT"));
  history->today_start = kFirstDay + (days - 1) * kDay + 4 * 3600;
  return history;
}

History& history(int days) {
  static std::map<int, std::unique_ptr<History>> built;
  auto& slot = built[days];
  if (!slot) slot = build_history(days);
  return *slot;
}

void BM_TodayEvents(benchmark::State& state) {
  History& h = history(static_cast<int>(state.range(0)));
  size_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (const char* bucket : kBuckets) {
      auto events = storage::events_in_range(h.conn, bucket, h.today_start, h.today_start + kDay);
      if (!events) state.SkipWithError("query failed");
      rows += events->size();
      benchmark::DoNotOptimize(events);
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_TodayEventsPlainStatement(benchmark::State& state) {
  History& h = history(static_cast<int>(state.range(0)));
  size_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (const char* bucket : kBuckets) {
      auto stmt = h.conn.query(
          "SELECT id, starttime, endtime, data FROM events WHERE bucket_id = ?1 AND starttime < "
          "?2 AND endtime > ?3 ORDER BY starttime ASC",
          bucket, h.today_start + kDay, h.today_start);
      while (stmt && stmt->step().value_or(false)) {
        benchmark::DoNotOptimize(stmt->column_text(3));
        ++rows;
      }
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_TodayEvents)->Arg(7)->Arg(30)->Arg(365)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TodayEventsPlainStatement)->Arg(7)->Arg(30)->Arg(365)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
