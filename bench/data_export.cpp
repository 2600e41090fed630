// The JSON export and import of 100,000 and 1,000,000 events, beside sqlite3's own ".dump" of
// the same database in the same run, and the import of the file back into its source.
// "rss_growth_mb" is how far the process's peak resident size rose during the timed work: flat
// when both directions stream.
//
// Each size comes as two data sets (the second argument): "distinct:0" repeats a few hundred
// window titles and pages, as a day of ordinary work does; "distinct:1" gives every event its own
// title and address, so nothing that keys on the text can stay small.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include "app/db.h"
#include "model/database.h"
#include "sync/data_export.h"

namespace {

using namespace km;
namespace fs = std::filesystem;

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct Source {
  fs::path root;
  std::shared_ptr<app::Db> db;
  std::string export_path;
  ~Source() {
    db.reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

Source& source(int64_t events, bool distinct) {
  static std::map<std::pair<int64_t, bool>, std::unique_ptr<Source>> sources;
  auto& slot = sources[{events, distinct}];
  if (slot) return *slot;
  slot = std::make_unique<Source>();
  char pattern[] = "/tmp/km-bench-export-XXXXXX";
  slot->root = mkdtemp(pattern);
  auto conn = *model::open_database(slot->root / "data");
  (void)conn.execute(
      "BEGIN; INSERT INTO buckets (id, type, created) VALUES "
      "('kestrowmark-window_B', 'currentwindow', '1700000000'),"
      "('kestrowmark-afk_B', 'afkstatus', '1700000000'),"
      "('kestrowmark-web_B', 'web.tabs', '1700000000');");
  auto insert = *conn.prepare(
      "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES (?1, ?2, ?3, ?4)");
  const char* buckets[] = {"kestrowmark-window_B", "kestrowmark-afk_B", "kestrowmark-web_B"};
  for (int64_t i = 0; i < events; ++i) {
    const int kind = static_cast<int>(i % 3);
    const int64_t title = distinct ? i : i % 500;
    const int64_t page = distinct ? i : i % 300;
    std::string data =
        kind == 0 ? fmt::format(R"({{"app":"editor","title":"file {}.txt - Editor"}})", title)
        : kind == 1
            ? std::string(R"({"status":"not-afk"})")
            : fmt::format(R"({{"title":"Page {}","url":"https://example.org/{}"}})", page, page);
    (void)insert.bind_all(buckets[kind], 1700000000 + i * 5, 1700000000 + i * 5 + 4, data);
    (void)insert.run();
    (void)insert.reset();
  }
  (void)conn.execute("COMMIT");
  slot->db = std::make_shared<app::Db>(std::move(conn));
  slot->export_path = (slot->root / "export.json").string();
  return *slot;
}

void BM_Export(benchmark::State& state) {
  auto& s = source(state.range(0), state.range(1) != 0);
  const double before = peak_rss_mb();
  for (auto _ : state) benchmark::DoNotOptimize(sync::export_data(*s.db, s.export_path));
  state.counters["rss_growth_mb"] = peak_rss_mb() - before;
  state.counters["file_mb"] = static_cast<double>(fs::file_size(s.export_path)) / (1 << 20);
}

void BM_Import(benchmark::State& state) {
  auto& s = source(state.range(0), state.range(1) != 0);
  (void)sync::export_data(*s.db, s.export_path);
  const double before = peak_rss_mb();
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = s.root / fmt::format("import-{}", ++run);
    auto target = std::make_shared<app::Db>(*model::open_database(dir));
    state.ResumeTiming();
    auto count = sync::import_data(*target, s.export_path);
    if (!count || *count != state.range(0)) state.SkipWithError("import did not insert all");
    state.PauseTiming();
    target.reset();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.counters["rss_growth_mb"] = peak_rss_mb() - before;
}

// The file back into the database it came from: every event is looked up and found, none is
// inserted; the cost per event stays that of the import into an empty database.
void BM_ImportIntoItsSource(benchmark::State& state) {
  auto& s = source(state.range(0), state.range(1) != 0);
  (void)sync::export_data(*s.db, s.export_path);
  for (auto _ : state) {
    auto count = sync::import_data(*s.db, s.export_path);
    if (!count || *count != 0) state.SkipWithError("import inserted what was there");
  }
}

void BM_Sqlite3Dump(benchmark::State& state) {
  auto& s = source(state.range(0), state.range(1) != 0);
  const std::string command =
      fmt::format("sqlite3 '{}' .dump > '{}'", (s.root / "data/kestrowmark.db").string(),
                  (s.root / "dump.sql").string());
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("sqlite3 failed");
  }
}

// Both data sets of both sizes; each reports beside sqlite3's dump of the same file.
void data_sets(benchmark::internal::Benchmark* b) {
  b->ArgNames({"events", "distinct"})
      ->ArgsProduct({{100000, 1000000}, {0, 1}})
      ->Unit(benchmark::kMillisecond)
      ->Iterations(2);
}

BENCHMARK(BM_Sqlite3Dump)->Apply(data_sets);
BENCHMARK(BM_Export)->Apply(data_sets);
BENCHMARK(BM_Import)->Apply(data_sets);
BENCHMARK(BM_ImportIntoItsSource)->Apply(data_sets);

}  // namespace

BENCHMARK_MAIN();
