#include "reports/report_data.h"

#include <algorithm>

#include "views/analytics.h"
#include "views/categorize.h"

namespace km::reports {

Result<views::DayView> build_report_data(sqlite::Connection& conn, std::string_view date,
                                         const views::ViewSettings& settings, int64_t now,
                                         bool this_device) {
  if (this_device) return views::build_day_view(conn, date, settings, false, now);

  auto loaded = views::load_day_categories(conn);
  if (!loaded) return fail(loaded.error());
  const views::DayCategories& categories = **loaded;
  auto devices = views::list_bucket_ids_by_type(conn, false);
  if (!devices) return fail(devices.error());
  views::CategoryMemo memo(categories);

  auto own_ids = views::own_device_bucket_ids(conn);
  if (!own_ids) return fail(own_ids.error());
  views::DayView result;
  std::optional<views::DayView> own;
  views::TotalsAccumulator totals;
  for (const auto& device : *devices) {
    auto view = views::build_day_data(conn, date, settings, false, now, device.window, device.afk,
                                      device.web, categories, memo);
    if (!view) return fail(view.error());
    totals.add(view->by_category, view->by_app, view->by_title, view->by_domain);
    // This device alone: its timeline (event rows, then its notes, by start) is already the
    // merged one, kept whole instead of being taken apart and sorted again.
    const bool only_own = devices->size() == 1 && device.window == own_ids->window;
    if (!only_own) {
      // Event rows are moved out; the note rows stay for this device's own view.
      std::vector<views::TimelineItem> notes;
      result.items.reserve(result.items.size() + view->items.size());
      for (auto& item : view->items) {
        (item.kind == views::kItemNote ? notes : result.items).push_back(std::move(item));
      }
      view->items = std::move(notes);
    }
    result.afk.insert(result.afk.end(), view->afk.begin(), view->afk.end());
    result.total_active += view->total_active;
    result.total_span += view->total_span;
    result.event_count += view->event_count;
    // This device's own buckets give its own view: no second build of the same day.
    if (device.window == own_ids->window) own = std::move(*view);
  }
  if (!own) {
    auto view = views::build_day_data(conn, date, settings, false, now, own_ids->window,
                                      own_ids->afk, own_ids->web, categories, memo);
    if (!view) return fail(view.error());
    own = std::move(*view);
  }

  views::MergedTotals merged = views::merge_totals(std::move(totals));
  views::ScoreResult score = views::compute_score(merged.by_category, categories.weights);
  result.date = std::string(date);
  result.by_category = std::move(merged.by_category);
  result.by_app = std::move(merged.by_app);
  result.by_title = std::move(merged.by_title);
  result.by_domain = std::move(merged.by_domain);
  result.score = score.score;
  result.score_population_seconds = score.population_seconds;
  result.score_breakdown = std::move(score.breakdown);

  result.input = own->input;
  result.screenshots = std::move(own->screenshots);
  result.by_timer_tag = std::move(own->by_timer_tag);
  if (result.items.empty()) {
    result.items = std::move(own->items);
  } else {
    for (auto& item : own->items) {
      if (item.kind == views::kItemNote) result.items.push_back(std::move(item));
    }
    std::stable_sort(result.items.begin(), result.items.end(),
                     [](const views::TimelineItem& a, const views::TimelineItem& b) {
                       return a.start < b.start;
                     });
  }
  result.min_event_duration = settings.min_event_duration;
  return result;
}

}  // namespace km::reports
