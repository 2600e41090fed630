// The generation slot and its progress events: claiming and releasing GenState's slot, the
// cancel command, the scheduler's notify-once rule, and the "report-progress" payloads.
//
// Thread-safe: every operation takes GenState's lock for its field accesses only.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stop_token>
#include <string>

#include "app/app.h"
#include "app/gen_state.h"
#include "util/app_error.h"

namespace km::reports {

// Claims the slot and returns the new token; GenerationInProgress while any run holds it,
// Cancelled once the program is ending.
Result<std::stop_source> begin_generation(app::GenState& gen);
// Frees the slot and drops the stored handle without cancelling it.
void finish_generation(app::GenState& gen);
// Cancels the running claim's token, if there is one; the run frees the slot when it ends.
void cancel_generation(app::GenState& gen);
// The program is ending: cancels the running claim, and every later claim is refused.
void end_generations(app::GenState& gen);
// True once per date in a row: false when the date was the last one notified.
bool should_notify_failure(app::GenState& gen, const std::string& date);

// Frees the slot exactly once, when the run ends or its task is dropped.
class GenerationGuard {
 public:
  explicit GenerationGuard(std::shared_ptr<app::GenState> gen) : gen_(std::move(gen)) {}
  ~GenerationGuard() {
    if (gen_) finish_generation(*gen_);
  }
  GenerationGuard(GenerationGuard&& other) noexcept : gen_(std::move(other.gen_)) {}
  GenerationGuard(const GenerationGuard&) = delete;
  GenerationGuard& operator=(const GenerationGuard&) = delete;
  GenerationGuard& operator=(GenerationGuard&&) = delete;

 private:
  std::shared_ptr<app::GenState> gen_;
};

inline constexpr std::string_view kReportProgressEvent = "report-progress";

struct ReportProgress {
  std::string date;
  std::string phase;  // "vision", "generate", or "load" while the model is being loaded
  std::optional<uint32_t> current;
  std::optional<uint32_t> total;
  bool operator==(const ReportProgress&) const = default;
};

ReportProgress report_progress_vision(const std::string& date, uint32_t current, uint32_t total);
ReportProgress report_progress_generate(const std::string& date);
ReportProgress report_progress_load(const std::string& date);
// {"date", "phase"[, "current", "total"]}: members without a value are left out.
nlohmann::ordered_json report_progress_json(const ReportProgress& progress);
void emit_report_progress(const app::App& app, const ReportProgress& progress);

}  // namespace km::reports
