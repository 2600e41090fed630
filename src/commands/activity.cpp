#include "commands/activity.h"

#include <algorithm>

#include "views/view_json.h"
#include "views/view_settings.h"

namespace km::commands {

Result<views::DayView> with_day_view(app::Db& db, std::string_view date, const util::Clock& clock) {
  auto guard = db.lock();
  auto settings = views::read_view_settings(guard.conn());
  if (!settings) return fail(settings.error());
  const int64_t now = std::max<int64_t>(0, clock.now_secs());
  return views::build_day_view(guard.conn(), date, *settings, false, now);
}

Result<Timeline> get_timeline(app::Db& db, std::string_view date, const util::Clock& clock) {
  auto view = with_day_view(db, date, clock);
  if (!view) return fail(view.error());
  return Timeline{std::move(view->items), view->min_event_duration, std::move(view->afk)};
}

Result<Dashboard> get_dashboard(app::Db& db, std::string_view date, const util::Clock& clock) {
  auto view = with_day_view(db, date, clock);
  if (!view) return fail(view.error());
  return Dashboard{std::move(view->date),    view->total_active,           view->total_span,
                   view->event_count,        std::move(view->by_category), std::move(view->by_app),
                   std::move(view->by_title)};
}

nlohmann::ordered_json timeline_json(const Timeline& timeline) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const auto& item : timeline.items) items.push_back(views::timeline_item_json(item));
  nlohmann::ordered_json afk = nlohmann::ordered_json::array();
  for (const auto& interval : timeline.afk) afk.push_back(views::interval_json(interval));
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["items"] = std::move(items);
  json["min_event_duration"] = timeline.min_event_duration;
  json["afk"] = std::move(afk);
  return json;
}

nlohmann::ordered_json dashboard_json(const Dashboard& dashboard) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["date"] = dashboard.date;
  json["total_active"] = dashboard.total_active;
  json["total_span"] = dashboard.total_span;
  json["event_count"] = dashboard.event_count;
  json["by_category"] = views::key_seconds_list_json(dashboard.by_category);
  json["by_app"] = views::key_seconds_list_json(dashboard.by_app);
  json["by_title"] = views::key_seconds_list_json(dashboard.by_title);
  return json;
}

}  // namespace km::commands
