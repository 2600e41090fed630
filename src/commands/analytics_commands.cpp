#include "commands/analytics_commands.h"

#include "model/categories.h"
#include "storage/screenshot_repo.h"
#include "storage/settings_repo.h"
#include "util/atomic_file.h"
#include "util/time.h"
#include "util/user_path.h"
#include "util/utf8_lossy.h"
#include "views/categorize.h"
#include "views/csv.h"
#include "views/period.h"
#include "views/view_settings.h"

namespace km::commands {

namespace {

int64_t whole_secs(const util::Clock& clock) {
  const int64_t secs = clock.now_secs();
  return secs < 0 ? 0 : secs;
}

bool is_this_device(const std::optional<std::string>& scope) {
  return scope && *scope == "this_device";
}

// Everything get_analytics does after the period check, under the lock.
Result<views::Analytics> analytics_locked(app::Db& db, std::string_view period,
                                          std::string_view date, bool this_device,
                                          const util::Clock& clock) {
  auto guard = db.lock();
  auto settings = views::read_view_settings(guard.conn());
  if (!settings) return fail(settings.error());
  const int64_t now = whole_secs(clock);
  const std::string today = views::logical_today_at(now, settings->start_of_day);
  auto days = views::period_days(period, date, today);
  if (!days) return fail(days.error());
  return views::aggregate_activity(guard.conn(), period, *days, *settings, now, this_device);
}

template <class T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

Result<views::Analytics> get_analytics(app::Db& db, std::string_view period, std::string_view date,
                                       const std::optional<std::string>& scope,
                                       const util::Clock& clock) {
  if (!views::is_known_period(period)) return fail(views::unknown_period_error(period));
  return analytics_locked(db, period, date, is_this_device(scope), clock);
}

Result<std::string> export_analytics_csv(app::Db& db, std::string_view period,
                                         std::string_view date,
                                         const std::optional<std::string>& scope,
                                         std::string_view path, const util::Clock& clock) {
  if (auto valid = util::validate_user_path(path, {"csv"}); !valid) return fail(valid.error());
  if (!views::is_known_period(period)) return fail(views::unknown_period_error(period));
  auto analytics = analytics_locked(db, period, date, is_this_device(scope), clock);
  if (!analytics) return fail(analytics.error());

  std::string content(views::kUtf8Bom);
  content.append(views::write_analytics_csv(*analytics));
  if (auto written = util::write_file_atomically(std::string(path), content); !written) {
    return fail(written.error());
  }
  return std::string(path);
}

Result<UncategorizedSummary> get_uncategorized_items(app::Db& db, std::string_view period,
                                                     std::string_view date,
                                                     const util::Clock& clock) {
  if (!views::is_known_period(period)) return fail(views::unknown_period_error(period));
  auto guard = db.lock();
  auto& conn = guard.conn();
  auto settings = views::read_view_settings(conn);
  if (!settings) return fail(settings.error());
  const std::string today = views::logical_today_at(whole_secs(clock), settings->start_of_day);
  auto days = views::period_days(period, date, today);
  if (!days) return fail(days.error());

  UncategorizedSummary summary;
  summary.period = std::string(period);
  if (days->empty()) {
    summary.start_date = summary.end_date = std::string(date);
    return summary;
  }
  auto categories = views::load_day_categories(conn);
  if (!categories) return fail(categories.error());
  auto period_rows = views::collect_uncategorized_days(conn, *days, *settings, **categories);
  if (!period_rows) return fail(period_rows.error());
  summary.start_date = days->front();
  summary.end_date = days->back();
  summary.total_uncategorized_seconds = period_rows->total_seconds;
  summary.items = views::top_uncategorized_items(*period_rows, views::kUncategorizedTopN);
  return summary;
}

nlohmann::ordered_json uncategorized_item_json(const views::UncategorizedItem& item) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["kind"] = item.kind;
  json["value"] = item.value;
  json["app"] = optional_json(item.app);
  json["seconds"] = item.seconds;
  return json;
}

nlohmann::ordered_json uncategorized_summary_json(const UncategorizedSummary& summary) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["period"] = summary.period;
  json["start_date"] = summary.start_date;
  json["end_date"] = summary.end_date;
  auto items = nlohmann::ordered_json::array();
  for (const auto& item : summary.items) items.push_back(uncategorized_item_json(item));
  json["items"] = std::move(items);
  json["total_uncategorized_seconds"] = summary.total_uncategorized_seconds;
  return json;
}

Result<std::vector<ScreenshotItem>> get_screenshots(const app::App& app, app::Db& db,
                                                    std::string_view date) {
  auto guard = db.lock();
  auto& conn = guard.conn();
  auto bounds = storage::stored_logical_day_bounds(conn, date);
  if (!bounds) return fail(bounds.error());
  auto rows = storage::screenshots_in_range(conn, bounds->first * 1000, bounds->second * 1000);
  if (!rows) return fail(rows.error());

  const std::string data_dir = app.data_dir().string();
  if (data_dir.empty()) return fail_other("unknown path");
  // The stored path is appended as it stands; joining with the path library would let a stored
  // absolute path replace the data folder.
  const std::string prefix = data_dir.ends_with('/') ? data_dir : data_dir + "/";

  std::vector<ScreenshotItem> items;
  items.reserve(rows->size());
  for (auto& row : *rows) {
    items.push_back(ScreenshotItem{row.id, row.captured_at, util::utf8_lossy(prefix + row.path),
                                   std::move(row.scope), row.monitor, std::move(row.app),
                                   std::move(row.title), std::move(row.analysis)});
  }
  return items;
}

nlohmann::ordered_json screenshot_item_json(const ScreenshotItem& item) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["id"] = item.id;
  json["captured_at"] = item.captured_at;
  json["src"] = item.src;
  json["scope"] = item.scope;
  json["monitor"] = optional_json(item.monitor);
  json["app"] = optional_json(item.app);
  json["title"] = optional_json(item.title);
  json["analysis"] = optional_json(item.analysis);
  return json;
}

}  // namespace km::commands
