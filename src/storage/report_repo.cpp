#include "storage/report_repo.h"

#include "storage/columns.h"

namespace km::storage {

Result<std::optional<DailyReport>> find_daily_report(sqlite::Connection& conn,
                                                     const std::string& date) {
  auto stmt = conn.query(
      "SELECT date, markdown, model, generated_at FROM daily_reports WHERE date = ?1", date);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<DailyReport>();
  auto stored_date = text_column(*stmt, 0);
  if (!stored_date) return fail(stored_date.error());
  auto markdown = text_column(*stmt, 1);
  if (!markdown) return fail(markdown.error());
  auto model = text_column(*stmt, 2);
  if (!model) return fail(model.error());
  auto generated = int_column(*stmt, 3);
  if (!generated) return fail(generated.error());
  return std::optional<DailyReport>(
      DailyReport{std::move(*stored_date), std::move(*markdown), std::move(*model), *generated});
}

Result<void> save_daily_report(sqlite::Connection& conn, const DailyReport& report) {
  return conn.run(
      "INSERT INTO daily_reports (date, markdown, model, generated_at) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT(date) DO UPDATE SET markdown = excluded.markdown, model = excluded.model, "
      "generated_at = excluded.generated_at",
      report.date, report.markdown, report.model, report.generated_at);
}

Result<std::vector<std::string>> list_report_dates_in_db(sqlite::Connection& conn) {
  auto stmt = conn.query("SELECT date FROM daily_reports ORDER BY date ASC");
  if (!stmt) return fail(stmt.error());
  return collect_rows<std::string>(
      *stmt, [](const sqlite::Statement& row) { return text_column(row, 0); });
}

Result<int64_t> delete_daily_reports(sqlite::Connection& conn, std::span<const std::string> dates) {
  int64_t deleted = 0;
  for (const std::string& date : dates) {
    auto done = conn.run("DELETE FROM daily_reports WHERE date = ?1", date);
    if (!done) return fail(done.error());
    deleted += conn.changes();
  }
  return deleted;
}

Result<std::optional<ReportGenerationError>> get_generation_error(sqlite::Connection& conn,
                                                                  const std::string& date) {
  auto stmt = conn.query(
      "SELECT date, phase, message, occurred_at FROM report_generation_errors WHERE date = ?1",
      date);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<ReportGenerationError>();
  auto stored_date = text_column(*stmt, 0);
  if (!stored_date) return fail(stored_date.error());
  auto phase = text_column(*stmt, 1);
  if (!phase) return fail(phase.error());
  auto message = text_column(*stmt, 2);
  if (!message) return fail(message.error());
  auto occurred = int_column(*stmt, 3);
  if (!occurred) return fail(occurred.error());
  return std::optional<ReportGenerationError>(ReportGenerationError{
      std::move(*stored_date), std::move(*phase), std::move(*message), *occurred});
}

Result<void> clear_generation_error(sqlite::Connection& conn, const std::string& date) {
  return conn.run("DELETE FROM report_generation_errors WHERE date = ?1", date);
}

Result<void> record_generation_error(sqlite::Connection& conn, const ReportGenerationError& error) {
  return conn.run(
      "INSERT INTO report_generation_errors (date, phase, message, occurred_at) VALUES (?1, ?2, "
      "?3, ?4) ON CONFLICT(date) DO UPDATE SET phase = excluded.phase, message = "
      "excluded.message, occurred_at = excluded.occurred_at",
      error.date, error.phase, error.message, error.occurred_at);
}

}  // namespace km::storage
