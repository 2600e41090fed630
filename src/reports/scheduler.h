// The daily scheduler: a task that wakes once a minute, lets the retention purges run, and once
// the user's daily report time has been reached writes the report of the current logical day
// through the report pipeline and tells the outcome with a desktop notification.
//
// A pass takes the Db lock only for the settings read and the report lookup, GenState's only
// for its field accesses; never both at once and never across the report run. Passes never
// overlap: the task waits for its run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/db.h"
#include "app/gen_state.h"
#include "platform/notifications.h"
#include "runtime/task.h"
#include "storage/report_repo.h"
#include "util/app_error.h"
#include "util/clock.h"
#include "util/lang.h"

namespace km::reports {

inline constexpr std::string_view kSchedulerLogTarget = "kestrowmark_lib::sync::scheduler";
inline constexpr int64_t kSchedulerIntervalSecs = 60;
inline constexpr int64_t kScheduledRetryDelaySecs = 600;
inline constexpr std::string_view kNotificationTitle = "Kestrowmark";

// "H:M" as hours * 60 + minutes: each side an optionally signed decimal number, no range check;
// none without a ':' or when either side does not read (a second ':' spoils the minutes).
std::optional<int64_t> parse_hhmm_minutes(std::string_view text);

// Whether the scheduled time has been reached in the logical day that starts at the boundary:
// both times measured from the boundary modulo one day.
bool schedule_is_due(int64_t current_minutes, int64_t scheduled_minutes, int64_t boundary_minutes);

// The body of the notification after a scheduled run: the success text, none for NoActivity
// and Cancelled, otherwise the failure prefix, ": " and the error's user text.
std::optional<std::string> report_notification_text(const Result<storage::DailyReport>& result,
                                                    util::Lang lang);

// The report pipeline as the scheduler runs it: the application handle and a logical date.
using ScheduledReportRun =
    std::function<Result<storage::DailyReport>(const app::App& app, const std::string& date)>;

struct SchedulerHooks {
  ScheduledReportRun run_report;
  // The daily retention purges; each does its work at most once per logical day.
  std::function<void(const app::App& app, const util::Clock& clock)> run_purges;
  // Null: nothing is shown.
  std::shared_ptr<platform::Notifications> notifications;
  const util::Clock* clock = &util::system_clock();
};

// What the passes read and record, handed in by whoever starts them. The application goes to
// the hooks and owns the task group; it is not owned here, since it outlives every task.
struct SchedulerContext {
  const app::App* app = nullptr;
  std::shared_ptr<app::Db> db;
  std::shared_ptr<app::GenState> gen;
};

// What one pass did, for the log and for tests.
enum class PassOutcome {
  NoSchedule,
  ReportExists,
  LookupFailed,  // the report could not be looked up: the pass is skipped
  NotDue,
  Busy,  // a generation is running, or the run lost its claim to one
  CancelledToday,
  WaitingForRetry,
  Ran,
};

// One pass; without the context's Db or GenState it ends after the purges.
PassOutcome run_scheduler_pass(const SchedulerContext& context, const SchedulerHooks& hooks);

// A pass now, then one per 60-second tick until the token stops; ticks missed while a pass ran
// follow at once.
void run_scheduler_loop(const SchedulerContext& context, const SchedulerHooks& hooks,
                        std::stop_token stop);

// Spawns the loop on a task of its own.
Result<runtime::TaskHandle> start_scheduler(SchedulerContext context, SchedulerHooks hooks);

}  // namespace km::reports
