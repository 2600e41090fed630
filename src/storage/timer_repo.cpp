#include "storage/timer_repo.h"

#include <limits>

#include "storage/columns.h"

namespace km::storage {
namespace {

Result<int64_t> run_counted(sqlite::Connection& conn, Result<void> ran) {
  if (!ran) return fail(ran.error());
  return conn.changes();
}

Result<TimerSession> read_session(const sqlite::Statement& row) {
  auto id = int_column(row, 0);
  if (!id) return fail(id.error());
  auto start = int_column(row, 1);
  if (!start) return fail(start.error());
  auto end = opt_int_column(row, 2);
  if (!end) return fail(end.error());
  auto tag = text_column(row, 3);
  if (!tag) return fail(tag.error());
  auto note = opt_text_column(row, 4);
  if (!note) return fail(note.error());
  auto created = int_column(row, 5);
  if (!created) return fail(created.error());
  return TimerSession{*id, *start, *end, std::move(*tag), std::move(*note), *created};
}

}  // namespace

Result<std::optional<RunningTimer>> find_running_timer(sqlite::Connection& conn) {
  auto stmt =
      conn.query("SELECT id, start, tag, note FROM timer_sessions WHERE end IS NULL LIMIT 1");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<RunningTimer>();
  auto id = int_column(*stmt, 0);
  if (!id) return fail(id.error());
  auto start = int_column(*stmt, 1);
  if (!start) return fail(start.error());
  auto tag = text_column(*stmt, 2);
  if (!tag) return fail(tag.error());
  auto note = opt_text_column(*stmt, 3);
  if (!note) return fail(note.error());
  return std::optional<RunningTimer>(RunningTimer{*id, *start, std::move(*tag), std::move(*note)});
}

Result<int64_t> start_timer_session(sqlite::Connection& conn, const std::string& tag,
                                    const std::optional<std::string>& note, int64_t start) {
  auto running = find_running_timer(conn);
  if (!running) return fail(running.error());
  if (*running) return fail_other("既にタイマーが実行中です");
  auto inserted = conn.run(
      "INSERT INTO timer_sessions (start, end, tag, note, created_at)\n"
      "VALUES (?1, NULL, ?2, ?3, ?1)",
      start, tag, note);
  if (!inserted) return fail(inserted.error());
  return conn.last_insert_rowid();
}

Result<int64_t> close_running_timer(sqlite::Connection& conn, int64_t now) {
  return run_counted(
      conn, conn.run("UPDATE timer_sessions SET end = MAX(?1, start) WHERE end IS NULL", now));
}

Result<void> update_timer_session_fields(sqlite::Connection& conn, int64_t id,
                                         const TimerSessionChange& change) {
  // One transaction: a failing statement must not leave, say, a new end without its new start.
  return sqlite::in_transaction(conn, [&]() -> Result<void> {
    auto stmt = conn.query("SELECT start, end FROM timer_sessions WHERE id = ?1", id);
    if (!stmt) return fail(stmt.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return {};
    auto stored_start = int_column(*stmt, 0);
    if (!stored_start) return fail(stored_start.error());
    auto stored_end = opt_int_column(*stmt, 1);
    if (!stored_end) return fail(stored_end.error());
    stmt = sqlite::Statement();

    const int64_t start = change.start.value_or(*stored_start);
    const std::optional<int64_t> end = change.end ? change.end : *stored_end;
    if (end && *end < start) return fail_other("終了時刻は開始時刻以降である必要があります");

    if (change.start) {
      auto done = conn.run("UPDATE timer_sessions SET start = ?1 WHERE id = ?2", *change.start, id);
      if (!done) return done;
    }
    if (change.end) {
      auto done = conn.run("UPDATE timer_sessions SET end = ?1 WHERE id = ?2", *change.end, id);
      if (!done) return done;
    }
    if (change.tag) {
      auto done = conn.run("UPDATE timer_sessions SET tag = ?1 WHERE id = ?2", *change.tag, id);
      if (!done) return done;
    }
    if (change.note) {
      auto done = conn.run("UPDATE timer_sessions SET note = ?1 WHERE id = ?2", *change.note, id);
      if (!done) return done;
    }
    return {};
  });
}

Result<std::vector<TimerSession>> timer_sessions_overlapping(sqlite::Connection& conn, int64_t from,
                                                             int64_t to) {
  auto stmt = conn.query(
      "SELECT id, start, end, tag, note, created_at FROM timer_sessions\n"
      "WHERE start < ?2 AND (end IS NULL OR end > ?1) ORDER BY start ASC",
      from, to);
  if (!stmt) return fail(stmt.error());
  return collect_rows<TimerSession>(*stmt, read_session);
}

Result<std::string> last_timer_tag(sqlite::Connection& conn) {
  auto stmt = conn.query("SELECT tag FROM timer_sessions ORDER BY start DESC LIMIT 1");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::string();
  auto tag = opt_text_column(*stmt, 0);
  if (!tag) return fail(tag.error());
  return tag->value_or("");
}

Result<std::vector<std::string>> timer_tag_suggestions(sqlite::Connection& conn) {
  auto stmt = conn.query(
      "SELECT tag FROM timer_sessions WHERE tag <> ''\n"
      "GROUP BY tag ORDER BY MAX(start) DESC");
  if (!stmt) return fail(stmt.error());
  return collect_rows<std::string>(
      *stmt, [](const sqlite::Statement& row) { return text_column(row, 0); });
}

Result<void> delete_timer_session_by_id(sqlite::Connection& conn, int64_t id) {
  return conn.run("DELETE FROM timer_sessions WHERE id = ?1", id);
}

Result<int64_t> delete_timer_sessions_range(sqlite::Connection& conn, std::optional<int64_t> from,
                                            std::optional<int64_t> to) {
  return run_counted(
      conn, conn.run("DELETE FROM timer_sessions WHERE start < ?2 AND (end IS NULL OR end > ?1)",
                     from.value_or(std::numeric_limits<int64_t>::min()),
                     to.value_or(std::numeric_limits<int64_t>::max())));
}

Result<int64_t> delete_all_timer_sessions(sqlite::Connection& conn) {
  return run_counted(conn, conn.run("DELETE FROM timer_sessions"));
}

}  // namespace km::storage
