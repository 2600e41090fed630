#include "storage/schema.h"

#include <fmt/format.h>

namespace km::storage {
namespace {

constexpr std::string_view kMigrations[] = {
    // 1
    R"sql(
CREATE TABLE buckets (
  id TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  created TEXT NOT NULL
);
CREATE TABLE events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  bucket_id TEXT NOT NULL REFERENCES buckets(id),
  starttime INTEGER NOT NULL,
  endtime INTEGER NOT NULL,
  data TEXT NOT NULL
);
CREATE INDEX idx_events_bucket_start ON events(bucket_id, starttime);
CREATE TABLE manual_notes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  created_at INTEGER NOT NULL,
  body TEXT NOT NULL,
  tags TEXT
);
CREATE TABLE daily_reports (
  date TEXT PRIMARY KEY,
  markdown TEXT NOT NULL,
  model TEXT NOT NULL,
  generated_at INTEGER NOT NULL
);
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql",
    // 2
    R"sql(
CREATE TABLE screenshots (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  captured_at INTEGER NOT NULL,
  path TEXT NOT NULL,
  scope TEXT NOT NULL,
  monitor INTEGER,
  app TEXT,
  title TEXT,
  analysis TEXT,
  analyzed_at INTEGER
);
CREATE INDEX idx_screenshots_captured ON screenshots(captured_at);
CREATE TABLE input_metrics (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  started_at INTEGER NOT NULL,
  ended_at INTEGER NOT NULL,
  key_count INTEGER NOT NULL,
  click_count INTEGER NOT NULL,
  move_px INTEGER NOT NULL
);
CREATE INDEX idx_input_metrics_started ON input_metrics(started_at);
)sql",
    // 3
    R"sql(
CREATE TABLE timer_sessions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  start INTEGER NOT NULL,
  end INTEGER,
  tag TEXT NOT NULL DEFAULT '',
  note TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX idx_timer_sessions_start ON timer_sessions(start);
CREATE UNIQUE INDEX idx_timer_sessions_running ON timer_sessions(end) WHERE end IS NULL;
)sql",
    // 4: at most one open session. The index of version 3 let several through, so all but the
    // newest are closed first (ended at their start) or the index could not be built.
    R"sql(
UPDATE timer_sessions SET end = start
WHERE end IS NULL
  AND id <> (SELECT id FROM timer_sessions WHERE end IS NULL ORDER BY start DESC, id DESC LIMIT 1);
DROP INDEX IF EXISTS idx_timer_sessions_running;
CREATE UNIQUE INDEX idx_timer_sessions_running ON timer_sessions((1)) WHERE end IS NULL;
)sql",
    // 5
    R"sql(
CREATE TABLE report_generation_errors (
  date TEXT PRIMARY KEY,
  phase TEXT NOT NULL,
  message TEXT NOT NULL,
  occurred_at INTEGER NOT NULL
);
)sql",
    // 6: stored page addresses lose their query, then their fragment.
    R"sql(
UPDATE events SET data = json_set(data, '$.url',
    substr(json_extract(data, '$.url'), 1, instr(json_extract(data, '$.url'), '?') - 1))
WHERE bucket_id IN (SELECT id FROM buckets WHERE type = 'web.tabs')
  AND json_valid(data)
  AND json_extract(data, '$.url') IS NOT NULL
  AND instr(json_extract(data, '$.url'), '?') > 0;
UPDATE events SET data = json_set(data, '$.url',
    substr(json_extract(data, '$.url'), 1, instr(json_extract(data, '$.url'), '#') - 1))
WHERE bucket_id IN (SELECT id FROM buckets WHERE type = 'web.tabs')
  AND json_valid(data)
  AND json_extract(data, '$.url') IS NOT NULL
  AND instr(json_extract(data, '$.url'), '#') > 0;
)sql",
};

static_assert(std::size(kMigrations) == kSchemaVersion);

}  // namespace

Result<int64_t> user_version(sqlite::Connection& conn) {
  auto stmt = conn.query("PRAGMA user_version");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  return *row ? stmt->column_int64(0) : 0;
}

namespace {

AppError as_migration(const AppError& error) { return AppError::migration(error.detail); }

}  // namespace

std::span<const std::string_view> schema_migrations() { return kMigrations; }

Result<void> check_database_file(sqlite::Connection& conn) {
  auto stmt = conn.query("PRAGMA quick_check");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(AppError::db("the file's quick check gave no answer"));
  std::string first = stmt->column_text(0);
  if (first == "ok") return {};
  return fail(AppError::db(fmt::format("{}: {}", sqlite3_errstr(SQLITE_CORRUPT), first)));
}

Result<void> run_schema_migrations(sqlite::Connection& conn) {
  auto version = user_version(conn);
  if (!version) return fail(as_migration(version.error()));
  if (*version == kSchemaVersion) return {};
  if (*version > kSchemaVersion || *version < 0) {
    return fail(AppError::migration(fmt::format(
        "database version {} is newer than this program's {}", *version, kSchemaVersion)));
  }
  auto migrated = sqlite::in_transaction(conn, [&]() -> Result<void> {
    for (int64_t next = *version + 1; next <= kSchemaVersion; ++next) {
      if (auto applied = conn.execute(kMigrations[next - 1]); !applied) {
        return fail(AppError::migration(
            fmt::format("migration {} failed: {}", next, applied.error().detail)));
      }
    }
    return conn.execute(fmt::format("PRAGMA user_version = {}", kSchemaVersion));
  });
  if (!migrated && migrated.error().kind != ErrorKind::Migration) {
    return fail(as_migration(migrated.error()));
  }
  return migrated;
}

}  // namespace km::storage
