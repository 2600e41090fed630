// Time buckets of a logical day (hourly, following the local clock across daylight-saving
// changes) with per-category totals and a score each, and their merge over devices.
//
// Pure functions of their arguments (day_hour_starts also of the local time zone); any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "util/app_error.h"
#include "views/day_spans.h"
#include "views/score.h"
#include "views/totals.h"

namespace km::views {

struct CompiledCategory;

struct AnalyticsBucket {
  int64_t start = 0;  // lower boundary, Unix seconds
  std::vector<KeySeconds> by_category;
  std::optional<float> score;
  int64_t population_seconds = 0;
  bool operator==(const AnalyticsBucket&) const = default;
};

// The hour boundaries of a logical day: its start, then each following wall-clock hour that
// exists, up to the first at or after the day's end. 25 on an ordinary day, 24 on the day
// clocks go forward, 25 with one 7200 s gap on the day they go back.
Result<std::vector<int64_t>> day_hour_starts(std::string_view date, std::string_view start_of_day);

// One bucket per pair of consecutive boundaries; each piece is clipped to each bucket and
// categorised there.
std::vector<AnalyticsBucket> build_time_buckets(const std::vector<ActivityPiece>& pieces,
                                                const std::vector<int64_t>& boundaries,
                                                const std::vector<CompiledCategory>& categories,
                                                const CategoryWeights& weights);

// The same with the request's memo, so that activity seen before is not matched again.
class CategoryMemo;
std::vector<AnalyticsBucket> build_time_buckets(const std::vector<ActivityPiece>& pieces,
                                                const std::vector<int64_t>& boundaries,
                                                CategoryMemo& memo, const CategoryWeights& weights);

// Merges bucket lists index by index (as many buckets as the longest list); bucket i takes the
// start of the last list that has one, its rows summed per key (first colour seen) and scored.
std::vector<AnalyticsBucket> aggregate_day_totals(
    const std::vector<std::vector<AnalyticsBucket>>& lists, const CategoryWeights& weights);

}  // namespace km::views
