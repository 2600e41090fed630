#include "reports/generation.h"

#include <nlohmann/json.hpp>

namespace km::reports {

Result<std::stop_source> begin_generation(app::GenState& gen) {
  MutexLock lock(gen.mutex);
  if (gen.ending) return fail(AppError{ErrorKind::Cancelled, {}});
  if (gen.busy) return fail(AppError{ErrorKind::GenerationInProgress, {}});
  std::stop_source token;
  gen.busy = true;
  gen.cancel = token;
  return token;
}

void finish_generation(app::GenState& gen) {
  MutexLock lock(gen.mutex);
  gen.busy = false;
  gen.cancel.reset();
}

void cancel_generation(app::GenState& gen) {
  MutexLock lock(gen.mutex);
  if (gen.cancel) gen.cancel->request_stop();
}

void end_generations(app::GenState& gen) {
  MutexLock lock(gen.mutex);
  gen.ending = true;
  if (gen.cancel) gen.cancel->request_stop();
}

bool should_notify_failure(app::GenState& gen, const std::string& date) {
  MutexLock lock(gen.mutex);
  if (gen.last_failure_notified_date == date) return false;
  gen.last_failure_notified_date = date;
  return true;
}

ReportProgress report_progress_vision(const std::string& date, uint32_t current, uint32_t total) {
  return {date, "vision", current, total};
}

ReportProgress report_progress_generate(const std::string& date) {
  return {date, "generate", std::nullopt, std::nullopt};
}

ReportProgress report_progress_load(const std::string& date) {
  return {date, "load", std::nullopt, std::nullopt};
}

nlohmann::ordered_json report_progress_json(const ReportProgress& progress) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["date"] = progress.date;
  json["phase"] = progress.phase;
  if (progress.current) json["current"] = *progress.current;
  if (progress.total) json["total"] = *progress.total;
  return json;
}

void emit_report_progress(const app::App& app, const ReportProgress& progress) {
  app.emit(kReportProgressEvent, nlohmann::json::parse(report_progress_json(progress).dump()));
}

}  // namespace km::reports
