#include "reports/report_store.h"

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "util/atomic_file.h"
#include "util/civil_date.h"

namespace km::reports {

bool is_canonical_date(std::string_view date) {
  if (date.size() != 10) return false;
  auto parsed = util::parse_date(date);
  return parsed && util::format_date(*parsed) == date;
}

Result<std::filesystem::path> write_report_markdown(const std::filesystem::path& data_dir,
                                                    std::string_view date,
                                                    std::string_view markdown) {
  if (!is_canonical_date(date)) return fail_other("日付の形式が不正です: " + std::string(date));
  const auto folder = data_dir / "reports";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail_other(util::os_error_text(ec.value()));
  auto path = folder / (std::string(date) + ".md");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return fail_other(util::os_error_text(errno));
  out.write(markdown.data(), static_cast<std::streamsize>(markdown.size()));
  out.close();
  if (!out) return fail_other(util::os_error_text(errno != 0 ? errno : EIO));
  return path;
}

Result<storage::DailyReport> save_report(sqlite::Connection& conn,
                                         const std::filesystem::path& data_dir,
                                         const std::string& date, const std::string& markdown,
                                         const std::string& model, int64_t generated_at) {
  storage::DailyReport report{date, markdown, model, generated_at};
  if (auto saved = storage::save_daily_report(conn, report); !saved) return fail(saved.error());
  if (auto written = write_report_markdown(data_dir, date, markdown); !written) {
    return fail(written.error());
  }
  return report;
}

nlohmann::ordered_json daily_report_json(const storage::DailyReport& report) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["date"] = report.date;
  json["markdown"] = report.markdown;
  json["model"] = report.model;
  json["generated_at"] = report.generated_at;
  return json;
}

nlohmann::ordered_json generation_error_json(const storage::ReportGenerationError& error) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["date"] = error.date;
  json["phase"] = error.phase;
  json["message"] = error.message;
  json["occurred_at"] = error.occurred_at;
  return json;
}

}  // namespace km::reports
