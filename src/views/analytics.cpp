#include "views/analytics.h"

#include <unordered_map>

#include "storage/bucket_ids.h"
#include "storage/bucket_repo.h"
#include "storage/own_device.h"
#include "util/time.h"
#include "views/categorize.h"
#include "views/csv.h"
#include "views/day_view.h"
#include "views/view_json.h"

namespace km::views {

std::string bucket_device_part(std::string_view id) {
  return storage::device_of_collector_bucket(id).value_or("");
}

Result<std::vector<DeviceBucketIds>> list_bucket_ids_by_type(sqlite::Connection& conn,
                                                             bool this_device) {
  std::string device;
  if (this_device) {
    auto own = storage::own_device_name(conn);
    if (!own) return fail(own.error());
    device = std::move(*own);
  }
  std::vector<std::string> lists[3];
  for (int i = 0; i < 3; ++i) {
    auto ids = storage::bucket_ids_by_type(conn, storage::bucket_type(storage::kBucketKinds[i]));
    if (!ids) return fail(ids.error());
    lists[i] = std::move(*ids);
    if (this_device) {
      std::erase_if(lists[i],
                    [&](const std::string& id) { return bucket_device_part(id) != device; });
    }
  }
  std::unordered_map<std::string, std::string> afk_of, web_of;
  for (const auto& id : lists[1]) afk_of[bucket_device_part(id)] = id;
  for (const auto& id : lists[2]) web_of[bucket_device_part(id)] = id;

  std::vector<DeviceBucketIds> devices;
  devices.reserve(lists[0].size());
  for (const auto& window : lists[0]) {
    const std::string part = bucket_device_part(window);
    DeviceBucketIds ids{window, {}, {}};
    if (auto found = afk_of.find(part); found != afk_of.end()) ids.afk = found->second;
    if (auto found = web_of.find(part); found != web_of.end()) ids.web = found->second;
    devices.push_back(std::move(ids));
  }
  return devices;
}

Result<DeviceBucketIds> own_device_bucket_ids(sqlite::Connection& conn) {
  auto device = storage::own_device_name(conn);
  if (!device) return fail(device.error());
  return DeviceBucketIds{storage::collector_bucket_id(storage::BucketKind::Window, *device),
                         storage::collector_bucket_id(storage::BucketKind::Afk, *device),
                         storage::collector_bucket_id(storage::BucketKind::Web, *device)};
}

Result<Analytics> aggregate_activity(sqlite::Connection& conn, std::string_view period,
                                     const std::vector<std::string>& days,
                                     const ViewSettings& settings, int64_t now, bool this_device) {
  auto devices = list_bucket_ids_by_type(conn, this_device);
  if (!devices) return fail(devices.error());
  // Read and compiled once for every day and device of the request.
  auto loaded = load_day_categories(conn);
  if (!loaded) return fail(loaded.error());
  const DayCategories& categories = **loaded;
  const CategoryWeights& weights = categories.weights;
  // One memo for the whole request: each distinct activity is matched once, not once per day.
  CategoryMemo memo(categories);

  const bool hourly = period == "day";
  Analytics result;
  result.period = std::string(period);
  TotalsAccumulator period_totals;
  std::vector<std::vector<AnalyticsBucket>> hourly_lists;

  for (const auto& day : days) {
    TotalsAccumulator day_totals;
    int64_t day_events = 0;
    for (const auto& device : *devices) {
      auto view = build_day_data(conn, day, settings, hourly, now, device.window, device.afk,
                                 device.web, categories, memo);
      if (!view) return fail(view.error());
      result.total_active += view->total_active;
      result.total_span += view->total_span;
      day_events += view->event_count;
      day_totals.add(view->by_category, view->by_app, view->by_title, view->by_domain);
      if (hourly) hourly_lists.push_back(std::move(view->buckets));
    }
    MergedTotals merged = merge_totals(std::move(day_totals));
    period_totals.add(merged.by_category, merged.by_app, merged.by_title, merged.by_domain);
    result.event_count += day_events;
    if (day_events > 0) ++result.record_days;

    if (!hourly) {
      auto bounds = util::logical_day_bounds(day, settings.start_of_day);
      if (!bounds) return fail(bounds.error());
      ScoreResult score = compute_score(merged.by_category, weights);
      result.buckets.push_back(AnalyticsBucket{bounds->first, std::move(merged.by_category),
                                               score.score, score.population_seconds});
    }
  }

  if (hourly && !days.empty()) {
    if (devices->empty()) {
      // Without any device the chart still gets the day's hours, empty.
      auto starts = day_hour_starts(days.front(), settings.start_of_day);
      if (!starts) return fail(starts.error());
      result.buckets = build_time_buckets({}, *starts, memo, weights);
    } else {
      result.buckets = aggregate_day_totals(hourly_lists, weights);
    }
  }

  MergedTotals totals = merge_totals(std::move(period_totals));
  result.by_category = std::move(totals.by_category);
  result.by_app = std::move(totals.by_app);
  result.by_title = std::move(totals.by_title);
  result.by_domain = std::move(totals.by_domain);
  ScoreResult score = compute_score(result.by_category, weights);
  result.score = score.score;
  result.score_population_seconds = score.population_seconds;
  result.score_breakdown = std::move(score.breakdown);

  if (!days.empty()) {
    auto first = util::logical_day_bounds(days.front(), settings.start_of_day);
    if (!first) return fail(first.error());
    auto last = util::logical_day_bounds(days.back(), settings.start_of_day);
    if (!last) return fail(last.error());
    auto timers = load_timer_totals(conn, first->first, last->second, now);
    if (!timers) return fail(timers.error());
    for (auto& [tag, seconds] : *timers) {
      result.by_timer_tag.push_back(KeySeconds{std::move(tag), seconds, std::nullopt});
    }
    result.start_date = days.front();
    result.end_date = days.back();
  }
  return result;
}

nlohmann::ordered_json analytics_json(const Analytics& a) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["period"] = a.period;
  json["start_date"] = a.start_date;
  json["end_date"] = a.end_date;
  json["total_active"] = a.total_active;
  json["total_span"] = a.total_span;
  json["event_count"] = a.event_count;
  json["record_days"] = a.record_days;
  json["by_category"] = key_seconds_list_json(a.by_category);
  json["by_app"] = key_seconds_list_json(a.by_app);
  json["by_title"] = key_seconds_list_json(a.by_title);
  json["by_domain"] = key_seconds_list_json(a.by_domain);
  json["score"] = score_json(a.score);
  json["score_population_seconds"] = a.score_population_seconds;
  auto breakdown = nlohmann::ordered_json::array();
  for (const auto& row : a.score_breakdown) breakdown.push_back(breakdown_row_json(row));
  json["score_breakdown"] = std::move(breakdown);
  auto buckets = nlohmann::ordered_json::array();
  for (const auto& bucket : a.buckets) buckets.push_back(analytics_bucket_json(bucket));
  json["buckets"] = std::move(buckets);
  json["by_timer_tag"] = key_seconds_list_json(a.by_timer_tag);
  return json;
}

std::string write_analytics_csv(const Analytics& a) {
  std::string out = "section,key,seconds\r\n";
  const std::pair<std::string_view, const std::vector<KeySeconds>*> sections[] = {
      {"category", &a.by_category},
      {"app", &a.by_app},
      {"title", &a.by_title},
      {"domain", &a.by_domain},
  };
  for (const auto& [section, rows] : sections) {
    for (const auto& row : *rows) append_csv_row(out, section, row.key, row.seconds);
  }
  return out;
}

}  // namespace km::views
