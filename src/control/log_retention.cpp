#include "control/log_retention.h"

#include <fmt/format.h>
#include <charconv>
#include <string>

#include "control/timer_events.h"
#include "storage/columns.h"
#include "storage/range_purge.h"
#include "storage/settings_repo.h"
#include "storage/settings_seed.h"
#include "storage/timer_repo.h"
#include "util/time.h"

namespace km::control {
namespace {

constexpr int64_t kDefaultRetentionDays = 60;
constexpr const char* kLastLogPurgeKey = "retention_last_purge";

struct RetentionSettings {
  bool enabled = false;
  int64_t days = kDefaultRetentionDays;
  std::string start_of_day{storage::kDefaultStartOfDay};
};

Result<RetentionSettings> read_retention_settings(sqlite::Connection& conn) {
  RetentionSettings settings;
  auto enabled = storage::setting_is_true(conn, "log_retention_enabled");
  if (!enabled) return fail(enabled.error());
  settings.enabled = *enabled;
  auto days = storage::get_setting(conn, "log_retention_days");
  if (!days) return fail(days.error());
  if (*days) settings.days = parse_setting_int(**days).value_or(kDefaultRetentionDays);
  auto start_of_day = storage::start_of_day_setting(conn);
  if (!start_of_day) return fail(start_of_day.error());
  settings.start_of_day = std::move(*start_of_day);
  return settings;
}

// "Changed" as the page needs to hear of it: the open session appeared, went, or is another one.
bool running_changed(const std::optional<storage::RunningTimer>& before,
                     const std::optional<storage::RunningTimer>& after) {
  if (before.has_value() != after.has_value()) return true;
  return before && before->id != after->id;
}

// delete_range between two reads of the open session, all under one lock; announces a change
// after the lock is released.
Result<int64_t> purge_and_announce(const ControlContext& control, std::optional<int64_t> from,
                                   std::optional<int64_t> to, bool all) {
  if (!control.db || control.app == nullptr) return fail_other("database is not open");
  std::optional<storage::RunningTimer> before;
  std::optional<storage::RunningTimer> after;
  Result<int64_t> count;
  {
    auto guard = control.db->lock();
    auto& conn = guard.conn();
    count = [&]() -> Result<int64_t> {
      auto running = storage::find_running_timer(conn);
      if (!running) return fail(running.error());
      before = std::move(*running);
      auto deleted = storage::delete_range(conn, control.app->data_dir(), from, to, all);
      if (!deleted) return deleted;
      running = storage::find_running_timer(conn);
      if (!running) return fail(running.error());
      after = std::move(*running);
      return deleted;
    }();
  }
  if (!count) return count;
  if (running_changed(before, after)) emit_timer_changed(control, after);
  return count;
}

// The start of today's logical day less `days` days; saturating, so a day count too large for
// 64 bits removes nothing rather than the recent past.
Result<int64_t> retention_cutoff(int64_t days, std::string_view start_of_day,
                                 const util::Clock& clock) {
  const std::string today = util::logical_date_of_secs(clock.now_secs(), start_of_day);
  auto bounds = util::logical_day_bounds(today, start_of_day);
  if (!bounds) return fail(bounds.error());
  return storage::saturating_sub(bounds->first, storage::saturating_mul(days, 86400));
}

}  // namespace

std::optional<int64_t> parse_setting_int(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Result<int64_t> delete_logs(const ControlContext& control, std::optional<int64_t> from,
                            std::optional<int64_t> to, std::optional<bool> all) {
  return purge_and_announce(control, from, to, all.value_or(false));
}

Result<int64_t> purge_old_logs(const ControlContext& control, const util::Clock& clock) {
  const auto& db = control.db;
  if (!db) return fail_other("database is not open");
  Result<RetentionSettings> settings;
  {
    auto guard = db->lock();
    settings = read_retention_settings(guard.conn());
  }
  if (!settings) return fail(settings.error());
  if (!settings->enabled || settings->days < 1) return 0;

  auto cutoff = retention_cutoff(settings->days, settings->start_of_day, clock);
  if (!cutoff) return fail(cutoff.error());
  return purge_and_announce(control, std::nullopt, *cutoff, false);
}

Result<RetentionPreview> preview_log_retention(const ControlContext& control, int64_t days,
                                               const util::Clock& clock) {
  if (!control.db) return fail_other("database is not open");
  if (days < 1) return fail_other(fmt::format("log retention needs at least 1 day, not {}", days));
  auto guard = control.db->lock();
  auto start_of_day = storage::start_of_day_setting(guard.conn());
  if (!start_of_day) return fail(start_of_day.error());
  auto cutoff = retention_cutoff(days, *start_of_day, clock);
  if (!cutoff) return fail(cutoff.error());
  auto older = storage::holds_records_before(guard.conn(), *cutoff, *start_of_day);
  if (!older) return fail(older.error());
  return RetentionPreview{util::logical_date_of_secs(*cutoff, *start_of_day), *older};
}

void run_log_retention_if_due(const ControlContext& control, const util::Clock& clock) {
  const auto& db = control.db;
  if (!db) return;
  bool enabled = false;
  std::string start_of_day{storage::kDefaultStartOfDay};
  {
    auto guard = db->lock();
    enabled = storage::setting_is_true(guard.conn(), "log_retention_enabled").value_or(false);
    if (auto stored = storage::start_of_day_setting(guard.conn())) start_of_day = *stored;
  }
  if (!enabled) return;
  const std::string today = util::logical_date_of_secs(clock.now_secs(), start_of_day);
  {
    auto guard = db->lock();
    auto last = storage::get_setting(guard.conn(), kLastLogPurgeKey);
    if (last && *last && **last == today) return;
  }
  if (!purge_old_logs(control, clock)) return;
  auto guard = db->lock();
  (void)storage::set_setting(guard.conn(), kLastLogPurgeKey, today);
}

}  // namespace km::control
