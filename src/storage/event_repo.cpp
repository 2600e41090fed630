#include "storage/event_repo.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "storage/columns.h"

namespace km::storage {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

constexpr std::string_view kInsertEvent =
    "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kInsertEventKeepingId =
    "INSERT OR IGNORE INTO events (id, bucket_id, starttime, endtime, data) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";

// Binds and runs a prepared statement, then readies it for the next row.
template <class... Args>
Result<void> run_prepared(sqlite::Statement& stmt, const Args&... args) {
  if (auto bound = stmt.bind_all(args...); !bound) return bound;
  if (auto ran = stmt.run(); !ran) return ran;
  return stmt.reset();
}

Result<StoredEvent> read_event(const sqlite::Statement& row) {
  auto id = int_column(row, 0);
  if (!id) return fail(id.error());
  auto start = int_column(row, 1);
  if (!start) return fail(start.error());
  auto end = int_column(row, 2);
  if (!end) return fail(end.error());
  auto data = text_column(row, 3);
  if (!data) return fail(data.error());
  return StoredEvent{*id, *start, *end, std::move(*data)};
}

// The smallest start an event of the bucket can have and still end after range_start: no event
// lasts longer than the bucket's longest one, so its start is at least its end minus that
// length. None when the bucket has no events; kMin when no useful bound exists.
Result<std::optional<int64_t>> earliest_possible_start(sqlite::Connection& conn,
                                                       std::string_view bucket_id,
                                                       int64_t range_start) {
  auto stmt =
      conn.query("SELECT MAX(endtime - starttime) FROM events WHERE bucket_id = ?1", bucket_id);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row || stmt->is_null(0)) return std::optional<int64_t>();
  // A length that overflowed into a real number gives no bound.
  if (stmt->column_type(0) != SQLITE_INTEGER) return std::optional<int64_t>(kMin);
  // Saturating at the limits never excludes an overlapping event.
  return std::optional<int64_t>(
      saturating_sub(saturating_add(range_start, 1), stmt->column_int64(0)));
}

// The bucket's event with the greatest start not after `bound` (the newest inserted among
// equal starts).
Result<std::optional<StoredEvent>> newest_event_begun_by(sqlite::Connection& conn,
                                                         std::string_view bucket_id,
                                                         int64_t bound) {
  auto stmt = conn.query(
      "SELECT id, starttime, endtime, data FROM events WHERE bucket_id = ?1 AND starttime <= ?2 "
      "ORDER BY starttime DESC, id DESC LIMIT 1",
      bucket_id, bound);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<StoredEvent>();
  auto event = read_event(*stmt);
  if (!event) return fail(event.error());
  return std::optional<StoredEvent>(std::move(*event));
}

struct TrimRow {
  int64_t id;
  std::string bucket_id;
  int64_t start;
  int64_t end;
  std::string data;
};

}  // namespace

std::string canonical_event_data(std::string_view data) {
  // nlohmann::json keeps object members in a std::map, whose std::string keys compare as
  // unsigned bytes: dumping it is the canonical form.
  auto parsed = nlohmann::json::parse(data, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::string(data);
  try {
    return parsed.dump();
  } catch (const nlohmann::json::exception&) {
    return std::string(data);
  }
}

namespace {

// The value the query (one bucket id as ?1, one nullable column) gives over all the buckets,
// the results combined with `pick`; none when no bucket gives one.
template <class Pick>
Result<std::optional<int64_t>> combined_over(sqlite::Connection& conn, std::string_view sql,
                                             std::span<const std::string> bucket_ids, Pick pick) {
  std::optional<int64_t> combined;
  for (const std::string& id : bucket_ids) {
    auto stmt = conn.query(sql, id);
    if (!stmt) return fail(stmt.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row || stmt->is_null(0)) continue;
    const int64_t value = stmt->column_int64(0);
    combined = combined ? pick(*combined, value) : value;
  }
  return combined;
}

}  // namespace

Result<std::optional<int64_t>> first_event_start(sqlite::Connection& conn,
                                                 std::span<const std::string> bucket_ids) {
  return combined_over(conn, "SELECT MIN(starttime) FROM events WHERE bucket_id = ?1", bucket_ids,
                       [](int64_t a, int64_t b) { return std::min(a, b); });
}

Result<std::optional<int64_t>> latest_event_end(sqlite::Connection& conn,
                                                std::span<const std::string> bucket_ids) {
  return combined_over(conn, "SELECT MAX(endtime) FROM events WHERE bucket_id = ?1", bucket_ids,
                       [](int64_t a, int64_t b) { return std::max(a, b); });
}

Result<std::optional<StoredEvent>> last_event(sqlite::Connection& conn,
                                              std::string_view bucket_id) {
  return newest_event_begun_by(conn, bucket_id, kMax);
}

Result<void> insert_heartbeat(sqlite::Connection& conn, std::string_view bucket_id,
                              int64_t timestamp, int64_t duration, std::string_view data,
                              int64_t pulse_time) {
  const std::string canonical = canonical_event_data(data);
  // The newest event that began by the sample's time, not the newest of all: after the clock
  // was stepped back, an event begun while it was ahead would otherwise take every later
  // sample without growing, and nothing would be recorded until the clock caught up.
  auto last = newest_event_begun_by(conn, bucket_id, timestamp);
  if (!last) return fail(last.error());
  const int64_t end = saturating_add(timestamp, duration);
  if (*last && (*last)->data == canonical &&
      saturating_sub(timestamp, (*last)->endtime) <= pulse_time) {
    return conn.run("UPDATE events SET endtime = ?1 WHERE id = ?2", std::max((*last)->endtime, end),
                    (*last)->id);
  }
  return insert_event(conn, bucket_id, timestamp, end, canonical);
}

Result<std::vector<StoredEvent>> events_in_range(sqlite::Connection& conn,
                                                 std::string_view bucket_id, int64_t range_start,
                                                 int64_t range_end) {
  // The index on (bucket_id, starttime) bounds only the start from above; without a lower
  // bound every earlier event of the bucket would be visited.
  auto lower = earliest_possible_start(conn, bucket_id, range_start);
  if (!lower) return fail(lower.error());
  if (!*lower) return std::vector<StoredEvent>();
  auto stmt = conn.query(
      "SELECT id, starttime, endtime, data FROM events WHERE bucket_id = ?1 AND starttime < ?2 "
      "AND endtime > ?3 AND starttime >= ?4 ORDER BY starttime ASC",
      bucket_id, range_end, range_start, **lower);
  if (!stmt) return fail(stmt.error());
  return collect_rows<StoredEvent>(*stmt, read_event);
}

Result<void> insert_event(sqlite::Connection& conn, std::string_view bucket_id, int64_t starttime,
                          int64_t endtime, std::string_view data) {
  return conn.run(kInsertEvent, bucket_id, starttime, endtime, data);
}

Result<EventInserter> EventInserter::prepare(sqlite::Connection& conn) {
  auto insert = conn.prepare(kInsertEvent);
  if (!insert) return fail(insert.error());
  return EventInserter(std::move(*insert));
}

Result<void> EventInserter::insert(std::string_view bucket_id, int64_t starttime, int64_t endtime,
                                   std::string_view data) {
  return run_prepared(insert_, bucket_id, starttime, endtime, data);
}

Result<IdKeepingEventInserter> IdKeepingEventInserter::prepare(sqlite::Connection& conn) {
  auto insert = conn.prepare(kInsertEventKeepingId);
  if (!insert) return fail(insert.error());
  return IdKeepingEventInserter(conn, std::move(*insert));
}

Result<bool> IdKeepingEventInserter::insert(int64_t id, std::string_view bucket_id,
                                            int64_t starttime, int64_t endtime,
                                            std::string_view data) {
  if (auto ran = run_prepared(insert_, id, bucket_id, starttime, endtime, data); !ran) {
    return fail(ran.error());
  }
  return conn_->changes() > 0;
}

Result<EventsByStart> EventsByStart::prepare(sqlite::Connection& conn) {
  auto forward = conn.prepare(
      "SELECT id, starttime, endtime, data FROM events WHERE bucket_id = ?1 AND starttime >= ?2 "
      "AND starttime <= ?3 ORDER BY starttime, id LIMIT ?4");
  if (!forward) return fail(forward.error());
  auto backward = conn.prepare(
      "SELECT id, starttime, endtime, data FROM events WHERE bucket_id = ?1 AND starttime < ?2 "
      "ORDER BY starttime DESC, id DESC LIMIT ?3");
  if (!backward) return fail(backward.error());
  return EventsByStart(std::move(*forward), std::move(*backward));
}

namespace {

template <class... Args>
Result<void> visit_rows(sqlite::Statement& select, const EventsByStart::Visitor& visitor,
                        const Args&... args) {
  auto visited = [&]() -> Result<void> {
    if (auto bound = select.bind_all(args...); !bound) return bound;
    while (true) {
      auto row = select.step();
      if (!row) return fail(row.error());
      if (!*row) return {};
      auto event = read_event(select);
      if (!event) return fail(event.error());
      if (!visitor(*event)) return {};
    }
  }();
  // Ready for the next call whether this one ran to its end or not.
  if (auto reset = select.reset(); !reset && visited) return reset;
  return visited;
}

}  // namespace

Result<void> EventsByStart::starting_in(std::string_view bucket_id, int64_t from, int64_t to,
                                        int64_t limit, const Visitor& visitor) {
  return visit_rows(forward_, visitor, bucket_id, from, to, limit);
}

Result<void> EventsByStart::starting_before(std::string_view bucket_id, int64_t to, int64_t limit,
                                            const Visitor& visitor) {
  return visit_rows(backward_, visitor, bucket_id, to, limit);
}

Result<void> delete_events_starting_in(sqlite::Connection& conn, std::string_view bucket_id,
                                       int64_t from, int64_t to) {
  return conn.run("DELETE FROM events WHERE bucket_id = ?1 AND starttime >= ?2 AND starttime < ?3",
                  bucket_id, from, to);
}

Result<void> end_events_crossing(sqlite::Connection& conn, std::string_view bucket_id, int64_t at) {
  auto lower = earliest_possible_start(conn, bucket_id, at);
  if (!lower) return fail(lower.error());
  if (!*lower) return {};
  return conn.run(
      "UPDATE events SET endtime = ?2 WHERE bucket_id = ?1 AND starttime < ?2 AND endtime > ?2 "
      "AND starttime >= ?3",
      bucket_id, at, **lower);
}

Result<std::vector<StoredEvent>> events_of_bucket(sqlite::Connection& conn,
                                                  std::string_view bucket_id) {
  auto stmt = conn.query(
      "SELECT id, starttime, endtime, data FROM events WHERE bucket_id = ?1 ORDER BY id ASC",
      bucket_id);
  if (!stmt) return fail(stmt.error());
  return collect_rows<StoredEvent>(*stmt, read_event);
}

Result<std::vector<EventSpan>> overlapping_event_spans(sqlite::Connection& conn,
                                                       std::optional<int64_t> from,
                                                       std::optional<int64_t> to,
                                                       std::span<const std::string> bucket_ids) {
  std::vector<EventSpan> spans;
  if (bucket_ids.empty()) return spans;
  const std::unordered_set<std::string_view> wanted(bucket_ids.begin(), bucket_ids.end());
  auto stmt = conn.query(
      "SELECT bucket_id, starttime, endtime FROM events WHERE starttime < ?1 AND endtime > ?2",
      to.value_or(kMax), from.value_or(kMin));
  if (!stmt) return fail(stmt.error());
  while (true) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) return spans;
    auto bucket = text_column(*stmt, 0);
    if (!bucket) return fail(bucket.error());
    auto start = int_column(*stmt, 1);
    if (!start) return fail(start.error());
    auto end = int_column(*stmt, 2);
    if (!end) return fail(end.error());
    if (wanted.contains(*bucket)) spans.push_back({*start, *end});
  }
}

Result<int64_t> trim_events_range(sqlite::Connection& conn, std::optional<int64_t> given_from,
                                  std::optional<int64_t> given_to,
                                  std::optional<std::span<const std::string>> bucket_ids) {
  if (!given_from && !given_to) {
    return fail_other("範囲削除には from または to が必要です（全件削除は delete_all を使用）");
  }
  if (given_from && given_to && *given_from >= *given_to) {
    return fail_other("範囲削除の from は to より前である必要があります（from >= to は不正）");
  }
  std::unordered_set<std::string_view> wanted;
  if (bucket_ids) {
    if (bucket_ids->empty()) return 0;
    wanted.insert(bucket_ids->begin(), bucket_ids->end());
  }
  const int64_t from = given_from.value_or(kMin);
  const int64_t to = given_to.value_or(kMax);

  // Every affected row is read before the first change, so the changes cannot feed back into
  // the read.
  std::vector<TrimRow> rows;
  {
    auto stmt = conn.query(
        "SELECT id, bucket_id, starttime, endtime, data FROM events "
        "WHERE starttime < ?1 AND endtime > ?2",
        to, from);
    if (!stmt) return fail(stmt.error());
    while (true) {
      auto more = stmt->step();
      if (!more) return fail(more.error());
      if (!*more) break;
      auto id = int_column(*stmt, 0);
      if (!id) return fail(id.error());
      auto bucket = text_column(*stmt, 1);
      if (!bucket) return fail(bucket.error());
      auto start = int_column(*stmt, 2);
      if (!start) return fail(start.error());
      auto end = int_column(*stmt, 3);
      if (!end) return fail(end.error());
      auto data = text_column(*stmt, 4);
      if (!data) return fail(data.error());
      if (bucket_ids && !wanted.contains(*bucket)) continue;
      rows.push_back({*id, std::move(*bucket), *start, *end, std::move(*data)});
    }
  }

  int64_t count = 0;
  for (const TrimRow& row : rows) {
    Result<void> done;
    if (row.start < from && row.end > to) {
      done = conn.run("UPDATE events SET endtime = ?1 WHERE id = ?2", from, row.id);
      if (done) {
        done = insert_event(conn, row.bucket_id, to, row.end, row.data);
      }
    } else if (row.start < from) {
      done = conn.run("UPDATE events SET endtime = ?1 WHERE id = ?2", from, row.id);
    } else if (row.end > to) {
      done = conn.run("UPDATE events SET starttime = ?1 WHERE id = ?2", to, row.id);
    } else {
      done = conn.run("DELETE FROM events WHERE id = ?1", row.id);
    }
    if (!done) return fail(done.error());
    ++count;
  }
  return count;
}

Result<int64_t> delete_all_events(sqlite::Connection& conn) {
  if (auto deleted = conn.run("DELETE FROM events"); !deleted) return fail(deleted.error());
  return conn.changes();
}

Result<void> ensure_event_indexes(sqlite::Connection& conn) {
  // Serves the longest-event lookup of events_in_range in one index step.
  return conn.execute(
      "CREATE INDEX IF NOT EXISTS idx_events_bucket_span ON events(bucket_id, endtime - "
      "starttime)");
}

}  // namespace km::storage
