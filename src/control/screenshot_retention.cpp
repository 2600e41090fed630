#include "control/screenshot_retention.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/db.h"
#include "control/log_retention.h"
#include "storage/columns.h"
#include "storage/range_purge.h"
#include "storage/screenshot_repo.h"
#include "storage/settings_repo.h"
#include "storage/settings_seed.h"
#include "util/log.h"
#include "util/time.h"

namespace km::control {
namespace {

constexpr int64_t kDefaultDays = 14;
constexpr int64_t kDayMs = 86'400'000;
constexpr const char* kLastScreenshotPurgeKey = "screenshot_retention_last_purge";
constexpr const char* kLogTarget = "km::services::scheduler";

}  // namespace

Result<int64_t> purge_old_screenshots(const std::filesystem::path& data_dir,
                                      sqlite::Connection& conn, int64_t now_ms, int64_t days) {
  // Saturating: a day count too large for 64 bits keeps everything.
  const int64_t cutoff = storage::saturating_sub(now_ms, storage::saturating_mul(days, kDayMs));
  auto rows = storage::screenshots_before(conn, cutoff);
  if (!rows) return fail(rows.error());
  if (auto removed = storage::delete_screenshot_files(data_dir, *rows); !removed) {
    return fail(removed.error());
  }
  std::vector<int64_t> ids;
  ids.reserve(rows->size());
  for (const auto& row : *rows) ids.push_back(row.id);
  return storage::delete_screenshot_rows(conn, ids);
}

void purge_screenshots_daily(const ControlContext& control, const util::Clock& clock) {
  const auto& db = control.db;
  if (!db || control.app == nullptr) return;
  int64_t days = kDefaultDays;
  std::string start_of_day{storage::kDefaultStartOfDay};
  {
    auto guard = db->lock();
    auto stored_days = storage::get_setting(guard.conn(), "screenshot_retention_days");
    if (stored_days && *stored_days) {
      days = parse_setting_int(**stored_days).value_or(kDefaultDays);
    }
    if (auto stored = storage::start_of_day_setting(guard.conn())) start_of_day = *stored;
  }
  if (days <= 0) return;
  const std::string today = util::logical_date_of_secs(clock.now_secs(), start_of_day);
  {
    auto guard = db->lock();
    auto last = storage::get_setting(guard.conn(), kLastScreenshotPurgeKey);
    if (last && *last && **last == today) return;
  }
  const int64_t now_ms = std::max<int64_t>(0, clock.now_ms());

  auto guard = db->lock();
  auto deleted = purge_old_screenshots(control.app->data_dir(), guard.conn(), now_ms, days);
  if (!deleted) {
    log::warn(kLogTarget,
              fmt::format("screenshot purge 失敗: {}", app_error_message(deleted.error())));
    return;
  }
  if (*deleted > 0) log::info(kLogTarget, fmt::format("screenshot purge: {} 件削除", *deleted));
  (void)storage::set_setting(guard.conn(), kLastScreenshotPurgeKey, today);
}

}  // namespace km::control
