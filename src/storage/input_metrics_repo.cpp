#include "storage/input_metrics_repo.h"

#include "storage/columns.h"

namespace km::storage {

Result<void> insert_input_metrics(sqlite::Connection& conn, const InputMetric& metric) {
  return conn.run(
      "INSERT INTO input_metrics (started_at, ended_at, key_count, click_count, move_px) VALUES "
      "(?1, ?2, ?3, ?4, ?5)",
      metric.started_at, metric.ended_at, metric.key_count, metric.click_count, metric.move_px);
}

Result<std::vector<InputMetric>> input_metrics_between(sqlite::Connection& conn, int64_t from,
                                                       int64_t to) {
  auto stmt = conn.query(
      "SELECT started_at, ended_at, key_count, click_count, move_px FROM input_metrics"
      " WHERE started_at >= ?1 AND started_at < ?2 ORDER BY started_at ASC",
      from, to);
  if (!stmt) return fail(stmt.error());
  return collect_rows<InputMetric>(*stmt, [](const sqlite::Statement& row) -> Result<InputMetric> {
    InputMetric metric;
    int64_t* fields[] = {&metric.started_at, &metric.ended_at, &metric.key_count,
                         &metric.click_count, &metric.move_px};
    for (int column = 0; column < 5; ++column) {
      auto value = int_column(row, column);
      if (!value) return fail(value.error());
      *fields[column] = *value;
    }
    return metric;
  });
}

Result<int64_t> delete_input_metrics_range(sqlite::Connection& conn, int64_t from, int64_t to) {
  auto deleted =
      conn.run("DELETE FROM input_metrics WHERE started_at < ?2 AND ended_at > ?1", from, to);
  if (!deleted) return fail(deleted.error());
  return conn.changes();
}

Result<int64_t> delete_all_input_metrics(sqlite::Connection& conn) {
  auto deleted = conn.run("DELETE FROM input_metrics");
  if (!deleted) return fail(deleted.error());
  return conn.changes();
}

}  // namespace km::storage
