// Period analytics: a day, a week or a month of every recording device (or this one alone),
// merged from one day view per day and device.
//
// The caller holds the Db lock for the whole aggregation; nothing here takes a lock or keeps
// state between calls.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite.h"
#include "views/score.h"
#include "views/time_buckets.h"
#include "views/totals.h"
#include "views/view_settings.h"

namespace km::views {

// One recording device's collector buckets; afk and web are empty when it has none.
struct DeviceBucketIds {
  std::string window;
  std::string afk;
  std::string web;
  bool operator==(const DeviceBucketIds&) const = default;
};

// The device part of a collector bucket id, by its prefix alone ("kestrowmark-window_",
// "kestrowmark-afk_" or "kestrowmark-web_"); empty for every other id.
std::string bucket_device_part(std::string_view bucket_id);

// One entry per window bucket, ascending by its id, with the afk and web buckets of the same
// device part (the last one by id when there are several). With this_device, only the buckets
// named for this computer. A device without a window bucket is not listed.
Result<std::vector<DeviceBucketIds>> list_bucket_ids_by_type(sqlite::Connection& conn,
                                                             bool this_device);

// The three collector bucket ids this device records into, formed from its kept name
// (storage::own_device_name), whether the buckets exist yet or not.
Result<DeviceBucketIds> own_device_bucket_ids(sqlite::Connection& conn);

struct Analytics {
  std::string period;
  std::string start_date;  // empty when the day list is
  std::string end_date;
  int64_t total_active = 0;
  int64_t total_span = 0;
  int64_t event_count = 0;
  int64_t record_days = 0;
  std::vector<KeySeconds> by_category;
  std::vector<KeySeconds> by_app;
  std::vector<KeySeconds> by_title;
  std::vector<KeySeconds> by_domain;
  std::optional<float> score;
  int64_t score_population_seconds = 0;
  std::vector<ScoreBreakdownRow> score_breakdown;
  std::vector<AnalyticsBucket> buckets;  // hourly for a day, one per day otherwise
  std::vector<KeySeconds> by_timer_tag;  // never coloured
};

// Builds the day view of every day of the list for every device and merges them. The
// categories are read and compiled once for the whole request. `now` ends running timers.
Result<Analytics> aggregate_activity(sqlite::Connection& conn, std::string_view period,
                                     const std::vector<std::string>& days,
                                     const ViewSettings& settings, int64_t now, bool this_device);

// The record as the page reads it: every member, in the order above.
nlohmann::ordered_json analytics_json(const Analytics& analytics);

// "section,key,seconds" and one CR LF line per category, app, title and domain row, in that
// order; no byte order mark. Never fails.
std::string write_analytics_csv(const Analytics& analytics);

}  // namespace km::views
