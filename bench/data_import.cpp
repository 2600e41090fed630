// The JSON import of 100,000 events as the page's import runs it (`import_data` on the file the
// user chose), beside the sqlite3 program restoring the same rows from SQL into the same
// database in the same run: "import / restore" is the figure the import is held to.
//
// Three cases (the argument "file"):
// - 0, own: this device's export, imported into a fresh database (the program set up again):
//   every event keeps its id. The restore reads the rows' inserts with their ids.
// - 1, peer: another device's export, imported into a database that holds this device's own
//   100,000 events under the same ids: every event gets a fresh id. The restore reads the rows'
//   inserts without ids.
// - 2, own while recording: as 0, but the program runs as the user imports, and its collectors
//   have written one event into each of this device's buckets since it started; each file event
//   is compared with what the bucket holds. The restore reads the event rows without ids.
// Each iteration starts from a copy of the same database file (copied outside the timing).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/db.h"
#include "model/database.h"
#include "sync/data_export.h"

namespace {

using namespace km;
namespace fs = std::filesystem;

constexpr int64_t kEvents = 100000;
constexpr const char* kDatabaseFile = "kestrowmark.db";

// A database of one device's three collector buckets and `events` events, a few hundred titles
// and pages repeating as in a day of ordinary work.
void fill(const fs::path& dir, const std::string& device, int64_t events, int64_t first_start) {
  auto conn = *model::open_database(dir);
  (void)conn.execute(
      fmt::format("BEGIN; INSERT INTO buckets (id, type, created) VALUES "
                  "('kestrowmark-window_{0}', 'currentwindow', '1700000000'),"
                  "('kestrowmark-afk_{0}', 'afkstatus', '1700000000'),"
                  "('kestrowmark-web_{0}', 'web.tabs', '1700000000');",
                  device));
  auto insert = *conn.prepare(
      "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES (?1, ?2, ?3, ?4)");
  const std::string buckets[] = {"kestrowmark-window_" + device, "kestrowmark-afk_" + device,
                                 "kestrowmark-web_" + device};
  for (int64_t i = 0; i < events; ++i) {
    const int kind = static_cast<int>(i % 3);
    std::string data =
        kind == 0 ? fmt::format(R"({{"app":"editor","title":"file {}.txt - Editor"}})", i % 500)
        : kind == 1
            ? std::string(R"({"status":"not-afk"})")
            : fmt::format(R"({{"title":"Page {0}","url":"https://example.org/{0}"}})", i % 300);
    const int64_t start = first_start + i * 5;
    (void)insert.bind_all(buckets[kind], start, start + 4, data);
    (void)insert.run();
    (void)insert.reset();
  }
  (void)conn.execute("COMMIT");
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The rows of the database's buckets (unless the target has them) and events as the sqlite3
// program writes them for a restore: one transaction of inserts, event ids kept or left to the
// target.
void write_restore_sql(const fs::path& db, const fs::path& sql, bool buckets, bool keep_ids) {
  const fs::path commands = sql.string() + ".commands";
  {
    std::FILE* out = std::fopen(commands.c_str(), "w");
    std::fputs(".headers on\n", out);
    if (buckets) std::fputs(".mode insert buckets\nSELECT id, type, created FROM buckets;\n", out);
    std::fprintf(out,
                 ".mode insert events\nSELECT %sbucket_id, starttime, endtime, data FROM "
                 "events ORDER BY id;\n",
                 keep_ids ? "id, " : "");
    std::fclose(out);
  }
  run(
      fmt::format("(echo 'PRAGMA foreign_keys = ON;'; echo 'BEGIN;'; sqlite3 '{}' < '{}'; "
                  "echo 'COMMIT;') > '{}'",
                  db.string(), commands.string(), sql.string()));
}

struct Case {
  fs::path root;
  fs::path target;   // the database each iteration starts from
  std::string file;  // the export to import
  fs::path restore_sql;
  fs::path dump_sql;  // sqlite3's .dump of the exporting database
  ~Case() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

enum class File { Own = 0, Peer = 1, OwnWhileRecording = 2 };

Case& case_of(File kind) {
  static std::unique_ptr<Case> cases[3];
  auto& slot = cases[static_cast<int>(kind)];
  if (slot) return *slot;
  const bool peer = kind == File::Peer;
  slot = std::make_unique<Case>();
  char pattern[] = "/tmp/km-bench-import-XXXXXX";
  slot->root = mkdtemp(pattern);
  const fs::path source = slot->root / "source";
  fill(source, peer ? "PEER" : "OWN", kEvents, 1700000000);
  {
    app::Db db(*model::open_database(source));
    slot->file = (slot->root / "export.json").string();
    (void)sync::export_data(db, slot->file);
  }
  slot->target = slot->root / "target";
  switch (kind) {
    case File::Own:
      (void)model::open_database(slot->target);
      break;
    case File::Peer:
      fill(slot->target, "OWN", kEvents, 1700000002);
      break;
    case File::OwnWhileRecording:
      fill(slot->target, "OWN", 3, 1700000000 + kEvents * 5 + 3600);
      break;
  }
  slot->restore_sql = slot->root / "restore.sql";
  write_restore_sql(source / kDatabaseFile, slot->restore_sql, kind != File::OwnWhileRecording,
                    kind == File::Own);
  slot->dump_sql = slot->root / "dump.sql";
  run(fmt::format("sqlite3 '{}' .dump > '{}'", (source / kDatabaseFile).string(),
                  slot->dump_sql.string()));
  return *slot;
}

// Runs `work` once per iteration on a folder of its own that holds a copy of the case's target
// database (or nothing, for a restore into a new file); only `work` is timed.
template <class Work>
void each_run(benchmark::State& state, const Case& c, bool copy_target, Work work) {
  int run_number = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = c.root / fmt::format("run-{}", ++run_number);
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (copy_target) fs::copy_file(c.target / kDatabaseFile, dir / kDatabaseFile);
    state.ResumeTiming();
    work(dir);
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
}

void BM_Import(benchmark::State& state) {
  const auto& c = case_of(static_cast<File>(state.range(0)));
  each_run(state, c, true, [&](const fs::path& dir) {
    state.PauseTiming();
    auto target = std::make_shared<app::Db>(*model::open_database(dir));
    state.ResumeTiming();
    auto count = sync::import_data(*target, c.file);
    state.PauseTiming();
    if (!count || *count != kEvents) state.SkipWithError("import did not insert all");
    target.reset();
    state.ResumeTiming();
  });
}

void restore(benchmark::State& state, const fs::path& dir, const fs::path& sql) {
  const std::string command =
      fmt::format("sqlite3 -bail '{}' '.read {}'", (dir / kDatabaseFile).string(), sql.string());
  if (!run(command)) state.SkipWithError("sqlite3 failed");
}

void BM_Sqlite3Restore(benchmark::State& state) {
  const auto& c = case_of(static_cast<File>(state.range(0)));
  each_run(state, c, true, [&](const fs::path& dir) { restore(state, dir, c.restore_sql); });
}

// The classic restore, for the own file: the exporting database's whole dump (its tables, then
// its rows, then its indexes) read into a new file.
void BM_Sqlite3RestoreDump(benchmark::State& state) {
  const auto& c = case_of(File::Own);
  each_run(state, c, false, [&](const fs::path& dir) { restore(state, dir, c.dump_sql); });
}

void files(benchmark::internal::Benchmark* b) {
  b->ArgName("file")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK(BM_Sqlite3Restore)->Apply(files);
BENCHMARK(BM_Sqlite3RestoreDump)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Import)->Apply(files);

}  // namespace

BENCHMARK_MAIN();
