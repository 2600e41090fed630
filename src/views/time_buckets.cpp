#include "views/time_buckets.h"

#include <fmt/format.h>

#include "storage/event_data.h"
#include "util/civil_date.h"
#include "util/floor_div.h"
#include "util/time.h"
#include "views/categorize.h"

namespace km::views {
namespace {

constexpr int64_t kSecsPerDay = 86'400;
constexpr int kMaxHours = 26;
constexpr int kMaxMinuteMoves = 120;

// The instant of a naive wall-clock time (seconds since 1970-01-01 as if local were UTC);
// a time that does not exist moves forward a minute at a time.
Result<int64_t> resolve_wall_clock(int64_t wall) {
  for (int move = 0; move <= kMaxMinuteMoves; ++move, wall += 60) {
    const int64_t days = util::floor_div(wall, kSecsPerDay);
    if (auto instant =
            util::local_to_epoch(util::civil_from_days(days), wall - days * kSecsPerDay)) {
      return *instant;
    }
  }
  return fail_other("ローカル時刻の解決に失敗しました");
}

}  // namespace

Result<std::vector<int64_t>> day_hour_starts(std::string_view date, std::string_view start_of_day) {
  auto day = util::parse_date(date);
  if (!day) return fail_other(fmt::format("日付の形式が不正です: {}", date));
  auto time = util::parse_time_of_day(start_of_day);
  if (!time) return fail(time.error());
  auto bounds = util::logical_day_bounds(date, start_of_day);
  if (!bounds) return fail(bounds.error());
  const int64_t day_end = bounds->second;

  const int64_t first_wall = util::days_from_civil(*day) * kSecsPerDay +
                             int64_t{time->first} * 3600 + int64_t{time->second} * 60;
  std::vector<int64_t> boundaries;
  for (int hour = 0; hour <= kMaxHours; ++hour) {
    auto instant = resolve_wall_clock(first_wall + int64_t{hour} * 3600);
    if (!instant) return fail(instant.error());
    // A skipped hour resolves to the next one that exists; the repeat is dropped.
    if (boundaries.empty() || *instant > boundaries.back()) boundaries.push_back(*instant);
    if (*instant >= day_end) break;
  }
  return boundaries;
}

std::vector<AnalyticsBucket> build_time_buckets(const std::vector<ActivityPiece>& pieces,
                                                const std::vector<int64_t>& boundaries,
                                                const std::vector<CompiledCategory>& categories,
                                                const CategoryWeights& weights) {
  CategoryMemo memo(categories);
  return build_time_buckets(pieces, boundaries, memo, weights);
}

std::vector<AnalyticsBucket> build_time_buckets(const std::vector<ActivityPiece>& pieces,
                                                const std::vector<int64_t>& boundaries,
                                                CategoryMemo& memo,
                                                const CategoryWeights& weights) {
  std::vector<AnalyticsBucket> buckets;
  if (boundaries.size() < 2) return buckets;
  buckets.reserve(boundaries.size() - 1);
  // Pieces are read and matched once each, then only clipped per bucket.
  std::vector<const CategoryMemo::Entry*> matches;
  matches.reserve(pieces.size());
  for (const auto& piece : pieces) {
    const storage::WinData data = storage::read_win_data_or_unknown(piece.data);
    matches.push_back(&memo.get(data.app, data.title, piece.domain));
  }
  for (size_t b = 0; b + 1 < boundaries.size(); ++b) {
    const int64_t lo = boundaries[b];
    const int64_t hi = boundaries[b + 1];
    KeyPairs pairs;
    KeyColors colors;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const int64_t seconds = std::min(pieces[i].end, hi) - std::max(pieces[i].start, lo);
      if (seconds <= 0) continue;
      colors.try_emplace(matches[i]->key, matches[i]->match.color);
      pairs.emplace_back(matches[i]->key, seconds);
    }
    AnalyticsBucket bucket;
    bucket.start = lo;
    bucket.by_category = collect_intervals(std::move(pairs), colors);
    auto scored = compute_score(bucket.by_category, weights);
    bucket.score = scored.score;
    bucket.population_seconds = scored.population_seconds;
    buckets.push_back(std::move(bucket));
  }
  return buckets;
}

std::vector<AnalyticsBucket> aggregate_day_totals(
    const std::vector<std::vector<AnalyticsBucket>>& lists, const CategoryWeights& weights) {
  size_t count = 0;
  for (const auto& list : lists) count = std::max(count, list.size());
  std::vector<AnalyticsBucket> merged;
  merged.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    KeyPairs pairs;
    KeyColors colors;
    int64_t start = 0;
    for (const auto& list : lists) {
      if (i >= list.size()) continue;
      start = list[i].start;
      collect_span_items(pairs, colors, list[i].by_category);
    }
    AnalyticsBucket bucket;
    bucket.start = start;
    bucket.by_category = collect_intervals(std::move(pairs), colors);
    auto scored = compute_score(bucket.by_category, weights);
    bucket.score = scored.score;
    bucket.population_seconds = scored.population_seconds;
    merged.push_back(std::move(bucket));
  }
  return merged;
}

}  // namespace km::views
