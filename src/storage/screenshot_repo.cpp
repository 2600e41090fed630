#include "storage/screenshot_repo.h"

#include <string_view>

#include "storage/columns.h"
#include "util/device.h"
#include "util/utf8_lossy.h"

namespace km::storage {
namespace {

constexpr std::string_view kColumns =
    "SELECT id, captured_at, path, scope, monitor, app, title, analysis, analyzed_at FROM "
    "screenshots";

Result<ScreenshotRecord> read_screenshot(const sqlite::Statement& row) {
  ScreenshotRecord record;
  auto id = int_column(row, 0);
  if (!id) return fail(id.error());
  auto captured = int_column(row, 1);
  if (!captured) return fail(captured.error());
  auto path = text_column(row, 2);
  if (!path) return fail(path.error());
  auto scope = text_column(row, 3);
  if (!scope) return fail(scope.error());
  auto monitor = opt_int_column(row, 4);
  if (!monitor) return fail(monitor.error());
  auto app = opt_text_column(row, 5);
  if (!app) return fail(app.error());
  auto title = opt_text_column(row, 6);
  if (!title) return fail(title.error());
  auto analysis = opt_text_column(row, 7);
  if (!analysis) return fail(analysis.error());
  auto analyzed = opt_int_column(row, 8);
  if (!analyzed) return fail(analyzed.error());
  return ScreenshotRecord{*id,      *captured,       std::move(*path),  std::move(*scope),
                          *monitor, std::move(*app), std::move(*title), std::move(*analysis),
                          *analyzed};
}

template <class... Args>
Result<std::vector<ScreenshotRecord>> read_where(sqlite::Connection& conn, std::string_view where,
                                                 const Args&... args) {
  auto stmt = conn.query(std::string(kColumns) + std::string(where), args...);
  if (!stmt) return fail(stmt.error());
  return collect_rows<ScreenshotRecord>(*stmt, read_screenshot);
}

std::optional<std::string> well_formed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return util::utf8_lossy(*text);
}

Result<int64_t> counted(sqlite::Connection& conn, Result<void> ran) {
  if (!ran) return fail(ran.error());
  return conn.changes();
}

}  // namespace

Result<void> insert_screenshot(sqlite::Connection& conn, const NewScreenshot& row) {
  return conn.run(
      "INSERT INTO screenshots (captured_at, path, scope, monitor, app, title) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      row.captured_at, row.path, row.scope, row.monitor, well_formed(row.app),
      well_formed(row.title));
}

Result<int64_t> repair_screenshot_texts(sqlite::Connection& conn) {
  struct Repair {
    int64_t id = 0;
    std::optional<std::string> app;  // none: the column stays as it is
    std::optional<std::string> title;
  };
  std::vector<Repair> repairs;
  {
    auto stmt = conn.query("SELECT id, app, title FROM screenshots");
    if (!stmt) return fail(stmt.error());
    // Only texts are looked at: a value of another type is for the strict reader to refuse.
    auto repaired = [&](int column) -> std::optional<std::string> {
      if (stmt->column_type(column) != SQLITE_TEXT) return std::nullopt;
      std::string text = stmt->column_text(column);
      if (util::is_valid_utf8(text)) return std::nullopt;
      return util::utf8_lossy(text);
    };
    while (true) {
      auto more = stmt->step();
      if (!more) return fail(more.error());
      if (!*more) break;
      Repair repair{stmt->column_int64(0), repaired(1), repaired(2)};
      if (repair.app || repair.title) repairs.push_back(std::move(repair));
    }
  }
  for (const auto& repair : repairs) {
    auto done = conn.run(
        "UPDATE screenshots SET app = coalesce(?2, app), title = coalesce(?3, title) "
        "WHERE id = ?1",
        repair.id, repair.app, repair.title);
    if (!done) return fail(done.error());
  }
  return static_cast<int64_t>(repairs.size());
}

Result<std::vector<ScreenshotRecord>> screenshots_in_range(sqlite::Connection& conn, int64_t from,
                                                           int64_t to) {
  return read_where(conn, " WHERE captured_at >= ?1 AND captured_at < ?2 ORDER BY captured_at ASC",
                    from, to);
}

Result<std::vector<ScreenshotRecord>> screenshots_before(sqlite::Connection& conn, int64_t cutoff) {
  return read_where(conn, " WHERE captured_at < ?1 ORDER BY captured_at ASC", cutoff);
}

Result<void> set_screenshot_analysis(sqlite::Connection& conn, int64_t id,
                                     const std::string& analysis, int64_t analyzed_at) {
  return conn.run("UPDATE screenshots SET analysis = ?2, analyzed_at = ?3 WHERE id = ?1", id,
                  analysis, analyzed_at);
}

Result<int64_t> delete_all_screenshots(sqlite::Connection& conn) {
  return counted(conn, conn.run("DELETE FROM screenshots"));
}

Result<int64_t> delete_screenshots_range(sqlite::Connection& conn, int64_t from, int64_t to) {
  return counted(
      conn,
      conn.run("DELETE FROM screenshots WHERE captured_at >= ?1 AND captured_at < ?2", from, to));
}

Result<int64_t> delete_screenshot_rows(sqlite::Connection& conn, std::span<const int64_t> ids) {
  int64_t deleted = 0;
  for (int64_t id : ids) {
    auto one = counted(conn, conn.run("DELETE FROM screenshots WHERE id = ?1", id));
    if (!one) return fail(one.error());
    deleted += *one;
  }
  return deleted;
}

}  // namespace km::storage
