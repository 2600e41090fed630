// JSON forms of the view records. Every key of a record is written, in its fixed order, an
// absent value as null (nlohmann::ordered_json keeps the order).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "views/day_view.h"
#include "views/score.h"
#include "views/time_buckets.h"
#include "views/totals.h"

namespace km::views {

using ordered_json = nlohmann::ordered_json;

// A 32-bit score: the number whose dump is score_text(score); null when absent or not finite.
ordered_json score_json(std::optional<float> score);

ordered_json key_seconds_json(const KeySeconds& row);
ordered_json key_seconds_list_json(const std::vector<KeySeconds>& rows);
ordered_json breakdown_row_json(const ScoreBreakdownRow& row);
ordered_json analytics_bucket_json(const AnalyticsBucket& bucket);
ordered_json timeline_item_json(const TimelineItem& item);
ordered_json interval_json(const Interval& interval);

}  // namespace km::views
