// The bodies of the commands that show one logical day: get_timeline and get_dashboard.
//
// Each takes the Db lock once, from the settings read to the end of the day-view build, and
// returns either the whole record or one error. Nothing is cached between calls.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/db.h"
#include "util/clock.h"
#include "views/day_view.h"

namespace km::commands {

struct Timeline {
  std::vector<views::TimelineItem> items;
  int64_t min_event_duration = 0;
  std::vector<views::Interval> afk;
};

struct Dashboard {
  std::string date;
  int64_t total_active = 0;
  int64_t total_span = 0;
  int64_t event_count = 0;
  std::vector<views::KeySeconds> by_category;
  std::vector<views::KeySeconds> by_app;
  std::vector<views::KeySeconds> by_title;
};

// Takes the lock, reads the view settings and the clock (whole seconds, 0 before 1970) and
// builds this device's day view without hourly buckets.
Result<views::DayView> with_day_view(app::Db& db, std::string_view date,
                                     const util::Clock& clock = util::system_clock());

Result<Timeline> get_timeline(app::Db& db, std::string_view date,
                              const util::Clock& clock = util::system_clock());
Result<Dashboard> get_dashboard(app::Db& db, std::string_view date,
                                const util::Clock& clock = util::system_clock());

// {"items", "min_event_duration", "afk"}, every item with all of its keys.
nlohmann::ordered_json timeline_json(const Timeline& timeline);
// {"date", "total_active", "total_span", "event_count", "by_category", "by_app", "by_title"}.
nlohmann::ordered_json dashboard_json(const Dashboard& dashboard);

// The conversions the command table's encoder finds.
inline void to_json(nlohmann::ordered_json& json, const Timeline& timeline) {
  json = timeline_json(timeline);
}
inline void to_json(nlohmann::ordered_json& json, const Dashboard& dashboard) {
  json = dashboard_json(dashboard);
}

}  // namespace km::commands
