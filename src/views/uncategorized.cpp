#include "views/uncategorized.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_map>

#include "model/categories.h"
#include "storage/event_data.h"
#include "storage/event_repo.h"
#include "util/time.h"
#include "views/analytics.h"
#include "views/categorize.h"
#include "views/category_key.h"
#include "views/day_spans.h"
#include "views/day_view.h"

namespace km::views {

namespace {

struct TitleKey {
  std::string title;
  std::string app;
  bool operator==(const TitleKey&) const = default;
};

struct TitleKeyHash {
  size_t operator()(const TitleKey& key) const {
    const size_t h = std::hash<std::string>{}(key.title);
    return h ^ (std::hash<std::string>{}(key.app) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

int kind_rank(std::string_view kind) {
  if (kind == "app") return 0;
  if (kind == "domain") return 1;
  return 2;
}

template <class Map>
void sum_into(Map& sums, std::vector<std::pair<std::string, int64_t>>& rows) {
  for (auto& [key, seconds] : rows) sums[std::move(key)] += seconds;
  rows.clear();
}

}  // namespace

void UncategorizedRows::append(UncategorizedRows&& other) {
  apps.insert(apps.end(), std::make_move_iterator(other.apps.begin()),
              std::make_move_iterator(other.apps.end()));
  domains.insert(domains.end(), std::make_move_iterator(other.domains.begin()),
                 std::make_move_iterator(other.domains.end()));
  titles.insert(titles.end(), std::make_move_iterator(other.titles.begin()),
                std::make_move_iterator(other.titles.end()));
  total_seconds += other.total_seconds;
  other = {};
}

Result<UncategorizedRows> collect_uncategorized_days(sqlite::Connection& conn,
                                                     const std::vector<std::string>& days,
                                                     const ViewSettings& settings,
                                                     const DayCategories& categories) {
  // Each distinct activity is categorised once for the whole period.
  auto devices = list_bucket_ids_by_type(conn, false);
  if (!devices) return fail(devices.error());
  CategoryMemo memo(categories);
  UncategorizedRows period_rows;
  for (const auto& day : days) {
    auto rows = collect_uncategorized(conn, day, settings, *devices, memo);
    if (!rows) return fail(rows.error());
    period_rows.append(std::move(*rows));
  }
  return period_rows;
}

std::vector<UncategorizedItem> top_uncategorized_items(UncategorizedRows& rows, size_t n) {
  std::unordered_map<std::string, int64_t> apps;
  std::unordered_map<std::string, int64_t> domains;
  std::unordered_map<TitleKey, int64_t, TitleKeyHash> titles;
  sum_into(apps, rows.apps);
  sum_into(domains, rows.domains);
  for (auto& row : rows.titles) {
    titles[TitleKey{std::move(row.title), std::move(row.app)}] += row.seconds;
  }
  rows.titles.clear();

  std::vector<UncategorizedItem> items;
  items.reserve(apps.size() + domains.size() + titles.size());
  for (auto& [name, seconds] : apps) items.push_back({"app", name, std::nullopt, seconds});
  for (auto& [domain, seconds] : domains) {
    items.push_back({"domain", domain, std::nullopt, seconds});
  }
  for (auto& [key, seconds] : titles) items.push_back({"title", key.title, key.app, seconds});

  // A total order: the application breaks ties between equal titles, so the cut to the first n
  // never depends on the hash maps' iteration order.
  const auto before = [](const UncategorizedItem& a, const UncategorizedItem& b) {
    if (a.seconds != b.seconds) return a.seconds > b.seconds;
    const int rank_a = kind_rank(a.kind);
    const int rank_b = kind_rank(b.kind);
    if (rank_a != rank_b) return rank_a < rank_b;
    if (a.value != b.value) return a.value < b.value;
    return a.app.value_or("") < b.app.value_or("");
  };
  if (items.size() > n) {
    std::partial_sort(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(n), items.end(),
                      before);
    items.resize(n);
  } else {
    std::sort(items.begin(), items.end(), before);
  }
  return items;
}

}  // namespace km::views

// ---- collection ----

namespace km::views {

Result<UncategorizedRows> collect_uncategorized(sqlite::Connection& conn, std::string_view date,
                                                const ViewSettings& settings) {
  auto categories = load_day_categories(conn);
  if (!categories) return fail(categories.error());
  auto devices = list_bucket_ids_by_type(conn, false);
  if (!devices) return fail(devices.error());
  CategoryMemo memo(**categories);
  return collect_uncategorized(conn, date, settings, *devices, memo);
}

Result<UncategorizedRows> collect_uncategorized(sqlite::Connection& conn, std::string_view date,
                                                const ViewSettings& settings,
                                                const std::vector<DeviceBucketIds>& devices,
                                                CategoryMemo& memo) {
  auto bounds = util::logical_day_bounds(date, settings.start_of_day);
  if (!bounds) return fail(bounds.error());
  const auto [day_start, day_end] = *bounds;

  UncategorizedRows rows;
  for (const auto& device : devices) {
    auto window_events = storage::events_in_range(conn, device.window, day_start, day_end);
    if (!window_events) return fail(window_events.error());
    auto afk_events = storage::events_in_range(conn, device.afk, day_start, day_end);
    if (!afk_events) return fail(afk_events.error());

    const auto day_spans =
        clip_spans_to_range(collect_spans(std::move(*window_events)), day_start, day_end);
    const auto present = merge_overlapping(compact_day_items(clip_spans_to_range(
        parse_afk_events(collect_spans(std::move(*afk_events)), storage::kStatusPresent), day_start,
        day_end)));
    const auto active = clip_to_intervals(day_spans, present);

    auto web_events = storage::events_in_range(conn, device.web, day_start, day_end);
    if (!web_events) return fail(web_events.error());
    const auto domains = domain_spans_of(
        clip_spans_to_range(collect_spans(std::move(*web_events)), day_start, day_end));

    for (const auto& piece : split_by_domains(active, domains)) {
      const storage::WinData win = storage::read_win_data_or_unknown(piece.data);
      if (!memo.get(win.app, win.title, piece.domain).uncategorized) continue;
      const int64_t seconds = piece.end - piece.start;
      rows.apps.emplace_back(win.app, seconds);
      if (!win.title.empty()) rows.titles.push_back({win.title, win.app, seconds});
      rows.total_seconds += seconds;
      if (!piece.domain.empty()) rows.domains.emplace_back(piece.domain, seconds);
    }
  }
  return rows;
}

}  // namespace km::views
