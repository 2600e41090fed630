#include "commands/timer.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "commands/control_context.h"
#include "storage/settings_repo.h"
#include "util/mutex.h"
#include "util/time.h"

namespace km::commands {
namespace {

// A change of the open session reaches the page and the tray icon, as registered now.
void emit_timer_changed(const app::App& app, const std::optional<storage::RunningTimer>& timer) {
  control::emit_timer_changed(control_context(app), timer);
}

int64_t now_secs(const util::Clock& clock) { return std::max<int64_t>(0, clock.now_secs()); }

Result<std::optional<storage::RunningTimer>> read_running(app::Db& db) {
  auto guard = db.lock();
  return storage::find_running_timer(guard.conn());
}

// The steady clock's reading when this program started the open session. A stop after the
// wall clock was stepped back to before the session's start (a hardware clock in local time
// that time sync corrects) measures the session on it instead of storing it with no length.
struct StartMark {
  const app::Db* db = nullptr;
  int64_t id = 0;
  int64_t start = 0;
  int64_t steady_ms = 0;
};

Mutex start_mark_mutex;
std::optional<StartMark> start_mark KM_GUARDED_BY(start_mark_mutex);

void mark_start(const app::Db& db, int64_t id, int64_t start, const util::Clock& clock) {
  MutexLock lock(start_mark_mutex);
  start_mark = StartMark{&db, id, start, clock.steady_ms()};
}

// Ends the open session at now; when now lies before its start and this program started it,
// the session keeps the length it ran and ends at now.
Result<int64_t> close_running(app::Db& db, sqlite::Connection& conn, int64_t now,
                              const util::Clock& clock) {
  auto running = storage::find_running_timer(conn);
  if (!running) return fail(running.error());
  std::optional<StartMark> mark;
  {
    MutexLock lock(start_mark_mutex);
    mark = std::exchange(start_mark, std::nullopt);
  }
  if (*running && now < (*running)->start && mark && mark->db == &db &&
      mark->id == (*running)->id && mark->start == (*running)->start) {
    const int64_t ran = std::max<int64_t>(0, (clock.steady_ms() - mark->steady_ms) / 1000);
    auto moved = storage::update_timer_session_fields(
        conn, (*running)->id, {.start = std::max<int64_t>(0, now - ran), .end = now});
    if (!moved) return fail(moved.error());
    return 1;
  }
  return storage::close_running_timer(conn, now);
}

}  // namespace

nlohmann::ordered_json timer_session_json(const storage::TimerSession& session) {
  nlohmann::ordered_json json;
  json["id"] = session.id;
  json["start"] = session.start;
  json["end"] = session.end ? nlohmann::ordered_json(*session.end) : nullptr;
  json["tag"] = session.tag;
  json["note"] = session.note ? nlohmann::ordered_json(*session.note) : nullptr;
  json["created_at"] = session.created_at;
  return json;
}

Result<int64_t> start_timer(app::Db& db, const app::App& app, const std::string& tag,
                            const std::optional<std::string>& note, const util::Clock& clock) {
  Result<int64_t> id;
  {
    auto guard = db.lock();
    const int64_t start = now_secs(clock);
    id = storage::start_timer_session(guard.conn(), tag, note, start);
    if (id) mark_start(db, *id, start, clock);
  }
  if (!id) return id;
  auto running = read_running(db);
  if (!running) return fail(running.error());
  emit_timer_changed(app, *running);
  return id;
}

Result<void> stop_timer(app::Db& db, const app::App& app, const util::Clock& clock) {
  Result<int64_t> closed;
  {
    auto guard = db.lock();
    closed = close_running(db, guard.conn(), now_secs(clock), clock);
  }
  if (!closed) return fail(closed.error());
  emit_timer_changed(app, std::nullopt);
  return {};
}

Result<std::optional<storage::RunningTimer>> toggle_timer(app::Db& db, const app::App& app,
                                                          const util::Clock& clock) {
  auto running = read_running(db);
  if (!running) return running;
  if (*running) {
    if (auto stopped = stop_timer(db, app, clock); !stopped) return fail(stopped.error());
    return std::optional<storage::RunningTimer>();
  }
  Result<std::optional<storage::RunningTimer>> started;
  {
    auto guard = db.lock();
    auto& conn = guard.conn();
    started = [&]() -> Result<std::optional<storage::RunningTimer>> {
      auto tag = storage::last_timer_tag(conn);
      if (!tag) return fail(tag.error());
      const int64_t start = now_secs(clock);
      auto id = storage::start_timer_session(conn, *tag, std::nullopt, start);
      if (!id) return fail(id.error());
      mark_start(db, *id, start, clock);
      return storage::find_running_timer(conn);
    }();
  }
  if (!started) return started;
  emit_timer_changed(app, *started);
  return started;
}

Result<std::optional<storage::RunningTimer>> get_running_timer(app::Db& db) {
  return read_running(db);
}

Result<std::vector<storage::TimerSession>> list_timer_sessions(app::Db& db,
                                                               const std::string& date) {
  auto guard = db.lock();
  auto& conn = guard.conn();
  auto bounds = storage::stored_logical_day_bounds(conn, date);
  if (!bounds) return fail(bounds.error());
  return storage::timer_sessions_overlapping(conn, bounds->first, bounds->second);
}

Result<void> update_timer_session(app::Db& db, const app::App& app, int64_t id,
                                  const storage::TimerSessionChange& change) {
  Result<void> updated;
  {
    auto guard = db.lock();
    updated = storage::update_timer_session_fields(guard.conn(), id, change);
  }
  if (!updated) return updated;
  auto running = read_running(db);
  if (!running) return fail(running.error());
  emit_timer_changed(app, *running);
  return {};
}

Result<void> delete_timer_session(app::Db& db, const app::App& app, int64_t id) {
  Result<void> deleted;
  {
    auto guard = db.lock();
    deleted = storage::delete_timer_session_by_id(guard.conn(), id);
  }
  if (!deleted) return deleted;
  auto running = read_running(db);
  if (!running) return fail(running.error());
  emit_timer_changed(app, *running);
  return {};
}

Result<std::vector<std::string>> get_tag_suggestions(app::Db& db) {
  auto guard = db.lock();
  return storage::timer_tag_suggestions(guard.conn());
}

}  // namespace km::commands
