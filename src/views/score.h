// The productivity score: a seconds-weighted mean of category weights (-2..2), one decimal.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "views/totals.h"

namespace km::views {

// Category key → weight; no weight means the category is left out of the score.
using CategoryWeights = std::unordered_map<std::string, std::optional<int8_t>>;

struct ScoreBreakdownRow {
  std::string key;
  int64_t seconds = 0;
  std::optional<int8_t> weight;
  std::optional<std::string> color;
  bool operator==(const ScoreBreakdownRow&) const = default;
};

struct ScoreResult {
  std::vector<ScoreBreakdownRow> breakdown;  // one per input row, same order
  std::optional<float> score;                // absent below one second of population
  int64_t population_seconds = 0;
};

// Scores category totals. Only rows whose key has a weight take part ("未分類" never does);
// the mean is rounded to one decimal in 32-bit floating point, halves away from zero.
ScoreResult compute_score(const std::vector<KeySeconds>& rows, const CategoryWeights& weights);

// The shortest decimal text that reads back as the same 32-bit value, with ".0" after a whole
// number ("0.7", "-1.3", "2.0"). Made from the float itself: widening to double first would
// give texts such as "0.699999988079071".
std::string score_text(float score);

}  // namespace km::views
