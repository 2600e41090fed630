// The daily_reports table (one Markdown report per logical date) and the
// report_generation_errors table (the last generation failure per date).
//
// Free functions over the open connection; the caller holds the Db lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "storage/sqlite.h"

namespace km::storage {

struct DailyReport {
  std::string date;  // "%Y-%m-%d"
  std::string markdown;
  std::string model;
  int64_t generated_at = 0;  // Unix milliseconds
  bool operator==(const DailyReport&) const = default;
};

struct ReportGenerationError {
  std::string date;
  std::string phase;
  std::string message;
  int64_t occurred_at = 0;  // Unix seconds
  bool operator==(const ReportGenerationError&) const = default;
};

Result<std::optional<DailyReport>> find_daily_report(sqlite::Connection& conn,
                                                     const std::string& date);
// Inserts, or replaces markdown, model and generated_at of the date's report.
Result<void> save_daily_report(sqlite::Connection& conn, const DailyReport& report);
// Every stored date, ascending.
Result<std::vector<std::string>> list_report_dates_in_db(sqlite::Connection& conn);
// One delete per date, in order; returns the rows deleted.
Result<int64_t> delete_daily_reports(sqlite::Connection& conn, std::span<const std::string> dates);

Result<std::optional<ReportGenerationError>> get_generation_error(sqlite::Connection& conn,
                                                                  const std::string& date);
Result<void> clear_generation_error(sqlite::Connection& conn, const std::string& date);
// Keeps one row per date: a later failure replaces phase, message and occurred_at.
Result<void> record_generation_error(sqlite::Connection& conn, const ReportGenerationError& error);

}  // namespace km::storage
