#include "reports/scheduler.h"

#include <fmt/format.h>

#include <chrono>

#include "app/db.h"
#include "app/gen_state.h"
#include "app/tasks.h"
#include "model/settings.h"
#include "reports/generation.h"
#include "runtime/guarded.h"
#include "storage/settings_repo.h"
#include "storage/settings_seed.h"
#include "util/log.h"
#include "util/logical_date.h"
#include "util/time.h"

namespace km::reports {
namespace {

constexpr int64_t kMinutesPerDay = 1440;

constexpr util::LangTexts kGeneratedTexts = {
    "日報を生成しました",           "Daily report generated",   "日报已生成",
    "일일 보고서가 생성되었습니다", "Rapport quotidien généré", "Report giornaliero generato",
    "Tagesbericht erstellt",        "Informe diario generado",  "Relatório diário gerado",
};

constexpr util::LangTexts kFailurePrefixes = {
    "日報の自動生成に失敗しました",
    "Automatic report generation failed",
    "日报自动生成失败",
    "일일 보고서 자동 생성에 실패했습니다",
    "Échec de la génération automatique du rapport",
    "Generazione automatica del report non riuscita",
    "Automatische Berichtserstellung fehlgeschlagen",
    "Falló la generación automática del informe",
    "Falha na geração automática do relatório",
};

// An optionally signed decimal number, digits only, within 64 bits.
std::optional<int64_t> parse_signed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return negative ? static_cast<int64_t>(~value + 1) : static_cast<int64_t>(value);
}

int64_t minutes_of_day(int64_t minutes) {
  return ((minutes % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay;
}

struct ScheduleSettings {
  std::string schedule = "null";
  std::string start_of_day{storage::kDefaultStartOfDay};
};

// Missing keys and read errors keep the defaults.
ScheduleSettings read_schedule_settings(app::Db& db) {
  ScheduleSettings settings;
  auto guard = db.lock();
  if (auto stored = storage::get_setting(guard.conn(), "schedule"); stored && *stored) {
    settings.schedule = **stored;
  }
  if (auto stored = storage::start_of_day_setting(guard.conn())) {
    settings.start_of_day = std::move(*stored);
  }
  return settings;
}

void notify_report_result(platform::Notifications* notifications, const std::string& body) {
  if (notifications == nullptr) return;
  // Nothing is recorded when the desktop cannot show it.
  (void)notifications->notify(kNotificationTitle, body);
}

bool is_quiet_end(ErrorKind kind) {
  return kind == ErrorKind::NoActivity || kind == ErrorKind::Cancelled;
}

}  // namespace

std::optional<int64_t> parse_hhmm_minutes(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto hours = parse_signed(text.substr(0, colon));
  const auto minutes = parse_signed(text.substr(colon + 1));
  if (!hours || !minutes) return std::nullopt;
  // Wraps rather than overflows on absurd texts; the fire test reduces it modulo a day anyway.
  return static_cast<int64_t>(static_cast<uint64_t>(*hours) * 60 + static_cast<uint64_t>(*minutes));
}

bool schedule_is_due(int64_t current_minutes, int64_t scheduled_minutes, int64_t boundary_minutes) {
  // Each side is reduced first, so texts with huge numbers cannot overflow the difference.
  auto since_boundary = [&](int64_t minutes) {
    return minutes_of_day(minutes % kMinutesPerDay - boundary_minutes % kMinutesPerDay);
  };
  return since_boundary(current_minutes) >= since_boundary(scheduled_minutes);
}

std::optional<std::string> report_notification_text(const Result<storage::DailyReport>& result,
                                                    util::Lang lang) {
  if (result) return std::string(util::text_for(kGeneratedTexts, lang));
  if (is_quiet_end(result.error().kind)) return std::nullopt;
  return fmt::format("{}: {}", util::text_for(kFailurePrefixes, lang),
                     app_error_message(result.error()));
}

PassOutcome run_scheduler_pass(const SchedulerContext& context, const SchedulerHooks& hooks) {
  if (context.app == nullptr) return PassOutcome::NoSchedule;
  const app::App& app = *context.app;
  const util::Clock& clock = *hooks.clock;
  if (hooks.run_purges) hooks.run_purges(app, clock);

  const auto& db = context.db;
  const auto& gen = context.gen;
  if (!db || !gen) return PassOutcome::NoSchedule;

  const ScheduleSettings settings = read_schedule_settings(*db);
  if (settings.schedule == "null") return PassOutcome::NoSchedule;

  const auto local = util::local_from_secs(clock.now_secs());
  if (!local) return PassOutcome::NotDue;
  const std::string target =
      util::logical_date(local->date, local->seconds_of_day, settings.start_of_day);

  {
    auto guard = db->lock();
    auto found = storage::find_daily_report(guard.conn(), target);
    // An unreadable table is not a missing report: running now could replace a stored one.
    if (!found) {
      log::warn(kSchedulerLogTarget, fmt::format("report lookup failed for {}: {}", target,
                                                 app_error_message(found.error())));
      return PassOutcome::LookupFailed;
    }
    if (*found) return PassOutcome::ReportExists;
  }

  const int64_t current = local->seconds_of_day / 60;
  const auto scheduled = parse_hhmm_minutes(settings.schedule);
  if (!scheduled) return PassOutcome::NotDue;
  const int64_t boundary = parse_hhmm_minutes(settings.start_of_day).value_or(0);
  if (!schedule_is_due(current, *scheduled, boundary)) return PassOutcome::NotDue;

  {
    MutexLock lock(gen->mutex);
    if (gen->busy) return PassOutcome::Busy;
  }

  const int64_t now = std::max<int64_t>(clock.now_secs(), 0);
  bool retry = false;
  {
    MutexLock lock(gen->mutex);
    if (gen->cancelled_auto_date == target) return PassOutcome::CancelledToday;
    if (gen->last_auto_failure && gen->last_auto_failure->date == target) {
      if (now < gen->last_auto_failure->retry_at) return PassOutcome::WaitingForRetry;
      retry = true;
    }
  }

  auto result = hooks.run_report
                    ? hooks.run_report(app, target)
                    : Result<storage::DailyReport>(fail_other("no report pipeline is registered"));

  // A run the user started took the slot in between: as busy, nothing to record or tell.
  if (!result && result.error().kind == ErrorKind::GenerationInProgress) return PassOutcome::Busy;

  {
    MutexLock lock(gen->mutex);
    if (retry) {
      gen->last_auto_failure.reset();
    } else if (!result && !is_quiet_end(result.error().kind)) {
      gen->last_auto_failure = app::AutoFailure{target, now + kScheduledRetryDelaySecs};
    }
    // The user stopped this day's run: it is not started again until the next logical day.
    if (!result && result.error().kind == ErrorKind::Cancelled) gen->cancelled_auto_date = target;
  }
  if (!result && !is_quiet_end(result.error().kind)) {
    log::warn(kSchedulerLogTarget, fmt::format("scheduled report for {} ended: {}", target,
                                               app_error_debug(result.error())));
  }

  const auto body = report_notification_text(result, model::current_language(db.get()));
  if (!body) return PassOutcome::Ran;
  if (!result && !should_notify_failure(*gen, target)) return PassOutcome::Ran;
  notify_report_result(hooks.notifications.get(), *body);
  return PassOutcome::Ran;
}

void run_scheduler_loop(const SchedulerContext& context, const SchedulerHooks& hooks,
                        std::stop_token stop) {
  using std::chrono::steady_clock;
  auto next = steady_clock::now();
  while (!stop.stop_requested()) {
    // A pass that throws is logged; the next one runs at its time.
    runtime::run_guarded("report scheduler pass", [&] { run_scheduler_pass(context, hooks); });
    next += std::chrono::seconds(kSchedulerIntervalSecs);
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(next - steady_clock::now());
    if (wait.count() > 0 && !runtime::sleep_for(stop, wait)) return;
  }
}

Result<runtime::TaskHandle> start_scheduler(SchedulerContext context, SchedulerHooks hooks) {
  if (context.app == nullptr) return fail_other("the scheduler has no application");
  const app::App& owner = *context.app;
  return app::spawn_task(owner, "report scheduler",
                         [context = std::move(context), hooks = std::move(hooks)](
                             std::stop_token stop) { run_scheduler_loop(context, hooks, stop); });
}

}  // namespace km::reports
