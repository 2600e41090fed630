// A finished report: its row in daily_reports and its Markdown copy "reports/<date>.md" in the
// data folder. The row is what every reader uses; the file is a plain copy for the user.
//
// Free functions; save_report needs the caller to hold the Db lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "storage/report_repo.h"
#include "storage/sqlite.h"

namespace km::reports {

// True for a date written exactly as "YYYY-MM-DD" naming a real calendar day.
bool is_canonical_date(std::string_view date);

// Writes "<data>/reports/<date>.md" (folder created when missing, the file rewritten in place)
// with the text exactly; returns its path. Any date that is not exactly "YYYY-MM-DD" is refused
// here, so no other text ever becomes part of the file name.
Result<std::filesystem::path> write_report_markdown(const std::filesystem::path& data_dir,
                                                    std::string_view date,
                                                    std::string_view markdown);

// Upserts the row, then writes the file. A failed write leaves the new row stored.
Result<storage::DailyReport> save_report(sqlite::Connection& conn,
                                         const std::filesystem::path& data_dir,
                                         const std::string& date, const std::string& markdown,
                                         const std::string& model, int64_t generated_at);

// {"date", "markdown", "model", "generated_at"}.
nlohmann::ordered_json daily_report_json(const storage::DailyReport& report);
// {"date", "phase", "message", "occurred_at"}.
nlohmann::ordered_json generation_error_json(const storage::ReportGenerationError& error);

}  // namespace km::reports
