// A sync pass over a shared folder of 3 peers x 365 day documents (60 events each), beside
// listing and stat-ing those files; and a pass that finds one new day, beside that day's parse
// and inserts alone.
//
// The device itself has its own day (300 events today and yesterday). "nothing_new" runs after
// a warm-up pass that imported everything; "one_new_day" rewrites one peer document (untimed)
// before each pass.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "model/database.h"
#include "storage/settings_repo.h"
#include "sync/day_doc.h"
#include "sync/folder.h"
#include "sync/pass.h"
#include "sync/peer_import.h"
#include "util/clock.h"
#include "util/time.h"

namespace {

using namespace km;
namespace fs = std::filesystem;

constexpr int64_t kNow = 1741521600;  // 2025-03-09T12:00:00Z
constexpr int kPeers = 3;
constexpr int kDays = 365;
constexpr int kEventsPerDoc = 60;

std::string peer_doc(const std::string& device, const std::string& date, int variant) {
  auto bounds = *util::logical_day_bounds(date, "04:00");
  sync::SyncDoc doc{"kestrowmark-sync/1",   device, date,
                    "2025-03-09T12:00:00Z", "peer", bounds.first,
                    bounds.second,          {},     {}};
  const std::string id = "kestrowmark-window_" + device;
  sync::SyncBucket bucket{id, "currentwindow", "1700000000", {}};
  for (int i = 0; i < kEventsPerDoc; ++i) {
    bucket.events.push_back({util::rfc3339_from_secs(bounds.first + 600 * i + variant),
                             300.0,
                             {{"app", "editor"}, {"title", fmt::format("file {}.txt", i)}}});
  }
  doc.buckets[id] = std::move(bucket);
  return *sync::serialize_sync_doc(doc);
}

struct Fixture {
  fs::path root;
  fs::path shared;
  std::shared_ptr<app::Db> db;
  util::ManualClock clock{kNow * 1000};

  Fixture() {
    setenv("TZ", "UTC", 1);
    setenv("COMPUTERNAME", "PC-SELF", 1);
    tzset();
    char pattern[] = "/tmp/km-bench-sync-XXXXXX";
    root = mkdtemp(pattern);
    shared = root / "shared";
    fs::create_directories(shared);
    (void)sync::write_marker(shared.string());
    auto conn = *model::open_database(root / "data");
    (void)conn.execute(
        "INSERT INTO buckets (id, type, created) VALUES "
        "('kestrowmark-window_PC-SELF', 'currentwindow', '1700000000')");
    for (int i = 0; i < 600; ++i) {
      (void)conn.run(
          "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES "
          "('kestrowmark-window_PC-SELF', ?1, ?2, '{\"app\":\"editor\",\"title\":\"t\"}')",
          kNow - 86400 + i * 120, kNow - 86400 + i * 120 + 60);
    }
    (void)storage::set_setting(conn, "sync_enabled", "true");
    (void)storage::set_setting(conn, "sync_folder", shared.string());
    db = std::make_shared<app::Db>(std::move(conn));
    for (int p = 0; p < kPeers; ++p) {
      const std::string device = fmt::format("PC-{}", p);
      fs::create_directories(shared / device);
      std::string date = "2025-03-09";
      for (int d = 0; d < kDays; ++d) {
        std::ofstream(shared / device / (date + ".json")) << peer_doc(device, date, 0);
        date = util::prev_day(date);
      }
    }
    (void)sync::run_sync(*db, clock);  // imports everything once
  }
  ~Fixture() {
    db.reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ListAndStat(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    int64_t files = 0;
    for (int p = 0; p < kPeers; ++p) {
      const std::string dir = (f.shared / fmt::format("PC-{}", p)).string();
      DIR* handle = opendir(dir.c_str());
      while (dirent* entry = readdir(handle)) {
        struct stat info {};
        if (fstatat(dirfd(handle), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) ++files;
      }
      closedir(handle);
    }
    benchmark::DoNotOptimize(files);
  }
}
BENCHMARK(BM_ListAndStat)->Unit(benchmark::kMicrosecond);

void BM_PassNothingNew(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(sync::run_sync(*f.db, f.clock));
}
BENCHMARK(BM_PassNothingNew)->Unit(benchmark::kMicrosecond);

void BM_PassOneNewDay(benchmark::State& state) {
  auto& f = fixture();
  int variant = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(f.shared / "PC-1/2025-01-15.json") << peer_doc("PC-1", "2025-01-15", ++variant);
    state.ResumeTiming();
    benchmark::DoNotOptimize(sync::run_sync(*f.db, f.clock));
  }
}
BENCHMARK(BM_PassOneNewDay)->Unit(benchmark::kMicrosecond);

void BM_OneDayParseAndInserts(benchmark::State& state) {
  auto& f = fixture();
  int variant = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string text = peer_doc("PC-1", "2025-01-15", ++variant);
    state.ResumeTiming();
    auto doc = sync::parse_sync_doc(text);
    auto guard = f.db->lock();
    benchmark::DoNotOptimize(sync::apply_sync_doc(guard.conn(), *doc, "04:00"));
  }
}
BENCHMARK(BM_OneDayParseAndInserts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
