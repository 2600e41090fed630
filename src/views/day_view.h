// The day view: one logical day of one device built from the stored window, away and web
// events, notes, screenshots, input counts and timer sessions. Rebuilt on every request and
// never stored; the caller holds the Db lock for the whole build, the build takes no lock.
//
// Active time is only window time inside intervals that the away bucket marks exactly
// "not-afk"; other window time counts in total_span and the timeline, never in a total.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/bucket_ids.h"
#include "storage/event_repo.h"
#include "storage/sqlite.h"
#include "views/day_spans.h"
#include "views/time_buckets.h"
#include "views/totals.h"
#include "views/view_settings.h"

namespace km::views {

struct CompiledCategory;
struct DayCategories;

// One line of the timeline: an "event" piece of window time or a "note".
struct TimelineItem {
  std::string kind;
  int64_t start = 0;
  std::optional<int64_t> end;
  std::optional<int64_t> duration;
  std::optional<int64_t> id;
  std::optional<std::string> app;
  std::optional<std::string> title;
  std::optional<std::string> color;
  std::optional<std::string> body;
  std::optional<std::vector<std::string>> category;
  std::optional<std::vector<std::string>> tags;
  bool operator==(const TimelineItem&) const = default;
};

inline constexpr std::string_view kItemEvent = "event";
inline constexpr std::string_view kItemNote = "note";

// An analysed screenshot of the day.
struct ScreenshotNote {
  int64_t captured_at = 0;  // Unix milliseconds
  std::optional<std::string> app;
  std::string analysis;
  bool operator==(const ScreenshotNote&) const = default;
};

struct InputTotals {
  int64_t key_count = 0;
  int64_t click_count = 0;
  int64_t move_px = 0;
  bool operator==(const InputTotals&) const = default;
};

struct DayView {
  std::string date;
  int64_t total_active = 0;
  int64_t total_span = 0;
  int64_t event_count = 0;  // active segments, before the domain split
  std::vector<KeySeconds> by_category;
  std::vector<KeySeconds> by_app;
  std::vector<KeySeconds> by_title;
  std::vector<KeySeconds> by_domain;
  std::vector<TimelineItem> items;  // by start; events before notes at equal start
  std::vector<Interval> afk;
  std::vector<ScreenshotNote> screenshots;  // only with screenshot_enabled
  std::optional<InputTotals> input;         // absent when no input row started in the day
  std::vector<KeySeconds> by_timer_tag;
  std::vector<AnalyticsBucket> buckets;  // only when asked for
  std::optional<float> score;
  int64_t score_population_seconds = 0;
  std::vector<ScoreBreakdownRow> score_breakdown;
  int64_t min_event_duration = 0;
};

// This device's day: loads and compiles the categories, forms the three collector bucket ids
// from this device's kept name (storage::own_device_name) and calls build_day_data.
Result<DayView> build_day_view(sqlite::Connection& conn, std::string_view date,
                               const ViewSettings& settings, bool hourly_buckets, int64_t now);

// The day of any triple of bucket ids with categories already compiled. Bucket ids that do not
// exist give no events. `now` ends timer sessions that still run.
Result<DayView> build_day_data(sqlite::Connection& conn, std::string_view date,
                               const ViewSettings& settings, bool hourly_buckets, int64_t now,
                               std::string_view window_bucket, std::string_view afk_bucket,
                               std::string_view web_bucket,
                               const std::vector<CompiledCategory>& categories);

// build_day_data with the categories and their weights loaded once by the caller
// (load_day_categories): the form to use when building many days in one request.
Result<DayView> build_day_data(sqlite::Connection& conn, std::string_view date,
                               const ViewSettings& settings, bool hourly_buckets, int64_t now,
                               std::string_view window_bucket, std::string_view afk_bucket,
                               std::string_view web_bucket, const DayCategories& categories);

// The same with a memo that outlives the day (one per request over many days and devices), so
// that each distinct (application, title, domain) is matched once per request. The memo must
// have been made from categories.compiled.
class CategoryMemo;
Result<DayView> build_day_data(sqlite::Connection& conn, std::string_view date,
                               const ViewSettings& settings, bool hourly_buckets, int64_t now,
                               std::string_view window_bucket, std::string_view afk_bucket,
                               std::string_view web_bucket, const DayCategories& categories,
                               CategoryMemo& memo);

// The events of one bucket in their stored order as spans.
std::vector<Span> collect_spans(std::vector<storage::StoredEvent> events);

// Timer-session seconds per tag over [range_start, range_end), a running session counting up
// to `now`; the empty tag is a key of its own. Ordered as sum_by_key.
Result<KeyPairs> load_timer_totals(sqlite::Connection& conn, int64_t range_start, int64_t range_end,
                                   int64_t now);

}  // namespace km::views
