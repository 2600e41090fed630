#include "views/score.h"

#include <charconv>
#include <cmath>

#include "views/category_key.h"

namespace km::views {

ScoreResult compute_score(const std::vector<KeySeconds>& rows, const CategoryWeights& weights) {
  ScoreResult result;
  int64_t weighted = 0;
  int64_t population = 0;
  result.breakdown.reserve(rows.size());
  for (const auto& row : rows) {
    std::optional<int8_t> weight;
    if (!weights.empty() && row.key != kUncategorized) {
      if (auto entry = weights.find(row.key); entry != weights.end()) weight = entry->second;
    }
    if (weight) {
      weighted += int64_t{*weight} * row.seconds;
      population += row.seconds;
    }
    result.breakdown.push_back({row.key, row.seconds, weight, row.color});
  }
  result.population_seconds = population;
  if (population >= 1) {
    const float mean = static_cast<float>(weighted) / static_cast<float>(population);
    result.score = std::round(mean * 10.0f) / 10.0f;
  }
  return result;
}

std::string score_text(float score) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, score);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace km::views
