#include "reports/pipeline.h"

#include <fmt/format.h>

#include "model/settings.h"
#include "reports/frame_image.h"
#include "reports/frames.h"
#include "reports/generation.h"
#include "reports/report_data.h"
#include "reports/report_store.h"
#include "reports/run_settings.h"
#include "util/atomic_file.h"
#include "util/log.h"
#include "util/time.h"
#include "util/unicode_text.h"

namespace km::reports {
namespace {

constexpr uint32_t kMaxConsecutiveVisionFailures = 2;

int64_t clamp_epoch(int64_t value) { return value < 0 ? 0 : value; }

Result<views::DayView> report_data(const PipelineContext& context, const std::string& date,
                                   const views::ViewSettings& view) {
  auto guard = context.db.lock();
  const int64_t now = clamp_epoch(context.clock.now_secs());
  auto this_device = model::analytics_scope_is_this_device(guard.conn());
  if (!this_device) return fail(this_device.error());
  return build_report_data(guard.conn(), date, view, now, *this_device);
}

// The file of a screenshot row inside the data folder; none for a path that could leave it.
std::optional<std::filesystem::path> frame_path(const std::filesystem::path& data_dir,
                                                const std::string& stored) {
  const std::filesystem::path relative(stored);
  if (stored.empty() || relative.is_absolute() || relative.has_root_name()) return std::nullopt;
  for (const auto& part : relative) {
    if (part == "..") return std::nullopt;
  }
  return data_dir / relative;
}

void describe_frames(const PipelineContext& context, const std::string& date,
                     const ReportRunSettings& settings, util::Lang lang,
                     const std::stop_source& token) {
  const std::filesystem::path& data_dir = context.app.data_dir();
  if (data_dir.empty()) return;
  auto bounds = util::logical_day_bounds(date, settings.start_of_day);
  if (!bounds) return;
  std::vector<storage::ScreenshotRecord> frames;
  {
    auto guard = context.db.lock();
    auto rows =
        storage::screenshots_in_range(guard.conn(), bounds->first * 1000, bounds->second * 1000);
    if (!rows) return;
    const auto ids = select_frames(*rows, kFrameCaptureLimit, kSameWindowSpanMs);
    const std::unordered_set<int64_t> chosen(ids.begin(), ids.end());
    for (auto& row : *rows) {
      if (chosen.contains(row.id)) frames.push_back(std::move(row));
    }
  }

  uint32_t failures = 0;
  const auto total = static_cast<uint32_t>(frames.size());
  for (uint32_t i = 0; i < total; ++i) {
    const auto& frame = frames[i];
    const ReportProgress describing = report_progress_vision(date, i + 1, total);
    emit_report_progress(context.app, describing);
    const auto path = frame_path(data_dir, frame.path);
    if (!path) {
      log::warn(kVisionLogTarget,
                fmt::format("frame read failed {}: path leaves the data folder", frame.path));
      continue;
    }
    auto content = util::read_file_bytes(*path);
    if (!content) {
      log::warn(kVisionLogTarget, fmt::format("frame read failed {}: {}", path->string(),
                                              app_error_message(content.error())));
      continue;
    }
    auto image = encode_frame_image(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(content->data()), content->size()));
    if (!image) {
      log::warn(kVisionLogTarget, fmt::format("frame png convert failed {}: {}", path->string(),
                                              app_error_message(image.error())));
      continue;
    }
    const ModelCall call{token.get_token(), [&](bool loading) {
                           emit_report_progress(context.app,
                                                loading ? report_progress_load(date) : describing);
                         }};
    auto answer = context.model.describe_frame(
        settings.llm_model, vision_prompt_text(frame.app, frame.title, lang), *image, call);
    if (answer) {
      const std::string note(util::trim_unicode_whitespace(*answer));
      auto guard = context.db.lock();
      // A failed update only loses this description; the frame is tried again next run.
      (void)storage::set_screenshot_analysis(guard.conn(), frame.id, note,
                                             clamp_epoch(context.clock.now_ms()));
      failures = 0;
      continue;
    }
    switch (answer.error().kind) {
      case ModelFailure::Kind::Validation:
        log::info(kVisionLogTarget, fmt::format("vision frame no annotation (id {}): {}", frame.id,
                                                answer.error().text));
        failures = 0;
        continue;
      case ModelFailure::Kind::Cancelled:
        return;
      case ModelFailure::Kind::Other:
        // A cancel that stopped the server first shows as its failure.
        if (token.stop_requested()) return;
        break;
    }
    log::warn(kVisionLogTarget,
              fmt::format("vision analyze failed (id {}): {}", frame.id, answer.error().text));
    if (++failures >= kMaxConsecutiveVisionFailures) {
      log::warn(kVisionLogTarget,
                fmt::format("vision aborted after {} consecutive failures (model may not support "
                            "vision)",
                            failures));
      return;
    }
  }
}

}  // namespace

Result<storage::DailyReport> run_report_generation(const PipelineContext& context,
                                                   const std::string& date) {
  // The date names the report's row and file: any other spelling of the day is refused before
  // the model is asked.
  if (!is_canonical_date(date)) return fail_other(fmt::format("日付の形式が不正です: {}", date));
  // The slot is claimed before any work, so that a cancel reaches every step of the run.
  auto token = begin_generation(*context.gen);
  if (!token) return fail(token.error());
  GenerationGuard guard(context.gen);

  auto settings = load_report_settings(context.db);
  if (!settings) return fail(settings.error());
  const util::Lang lang = util::lang_from_code(settings->language);
  const views::ViewSettings view = settings->view_settings();

  auto first = report_data(context, date, view);
  if (!first) return fail(first.error());
  if (first->total_active <= 0 && first->by_timer_tag.empty()) {
    return fail(AppError{ErrorKind::NoActivity, {}});
  }
  if (token->stop_requested()) return fail(AppError{ErrorKind::Cancelled, {}});

  if (settings->screenshot_enabled) describe_frames(context, date, *settings, lang, *token);

  auto data = report_data(context, date, view);
  if (!data) return fail(data.error());
  const ReportProgress writing = report_progress_generate(date);
  emit_report_progress(context.app, writing);

  GenerationPlan plan = make_generation_plan(*data, *settings, lang);
  const ModelCall call{token->get_token(), [&](bool loading) {
                         emit_report_progress(context.app,
                                              loading ? report_progress_load(date) : writing);
                       }};
  auto answer = context.model.write_report(settings->llm_model, plan, call);

  Result<storage::DailyReport> result = [&]() -> Result<storage::DailyReport> {
    // A cancel that stopped the server first shows as its failure: the run was still cancelled.
    if (!answer && token->stop_requested()) return fail(AppError{ErrorKind::Cancelled, {}});
    if (!answer) return fail(answer.error().error);
    const std::filesystem::path& data_dir = context.app.data_dir();
    if (data_dir.empty()) return fail_other("application data folder is not known");
    const int64_t generated_at = clamp_epoch(context.clock.now_ms());
    auto db = context.db.lock();
    return save_report(db.conn(), data_dir, date, *answer, settings->llm_model, generated_at);
  }();

  if (result) {
    auto db = context.db.lock();
    if (auto cleared = storage::clear_generation_error(db.conn(), date); !cleared) {
      return fail(cleared.error());
    }
    return result;
  }
  if (result.error().kind == ErrorKind::Cancelled) return result;
  auto db = context.db.lock();
  if (auto recorded = storage::record_generation_error(
          db.conn(), {date, std::string(kTextReportPhase), app_error_message(result.error()),
                      clamp_epoch(context.clock.now_secs())});
      !recorded) {
    return fail(recorded.error());
  }
  return result;
}

Result<storage::DailyReport> run_report_generation(const PipelineContext& context,
                                                   const std::string& date, RunTrigger trigger) {
  if (log::enabled(log::Level::Info)) {
    log::info(kReportsLogTarget,
              fmt::format("report run for {} ({})", date,
                          trigger == RunTrigger::Schedule ? "schedule" : "command"));
  }
  return run_report_generation(context, date);
}

}  // namespace km::reports
