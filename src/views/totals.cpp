#include "views/totals.h"

#include <algorithm>

namespace km::views {

KeyPairs sum_by_key(KeyPairs pairs) {
  KeySums sums;
  for (const auto& [key, seconds] : pairs) sums.add(key, seconds);
  return std::move(sums).sorted();
}

void KeySums::add(std::string_view key, int64_t seconds) {
  if (auto found = sums_.find(key); found != sums_.end()) {
    found->second += seconds;
  } else {
    sums_.emplace(std::string(key), seconds);
  }
}

KeyPairs KeySums::sorted() && {
  KeyPairs result;
  result.reserve(sums_.size());
  while (!sums_.empty()) {
    auto node = sums_.extract(sums_.begin());
    result.emplace_back(std::move(node.key()), node.mapped());
  }
  // Keys are unique here, so the order is total and a plain sort is deterministic.
  std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
    return total_order(a.first, a.second, b.first, b.second);
  });
  return result;
}

std::vector<KeySeconds> collect_intervals(KeyPairs pairs, const KeyColors& colors) {
  std::vector<KeySeconds> rows;
  for (auto& [key, seconds] : sum_by_key(std::move(pairs))) {
    auto color = colors.find(key);
    rows.push_back({std::move(key), seconds,
                    color == colors.end() ? std::nullopt : std::optional(color->second)});
  }
  return rows;
}

void collect_span_items(KeyPairs& pairs, KeyColors& colors, const std::vector<KeySeconds>& rows) {
  for (const auto& row : rows) {
    pairs.emplace_back(row.key, row.seconds);
    if (row.color) colors.try_emplace(row.key, *row.color);
  }
}

void ColorTally::add(const std::string& key, const std::string& color, int64_t seconds) {
  tally_[key][color] += seconds;
}

std::optional<std::string> ColorTally::dominant(const std::string& key) const {
  auto entry = tally_.find(key);
  if (entry == tally_.end()) return std::nullopt;
  const std::pair<const std::string, int64_t>* best = nullptr;
  for (const auto& candidate : entry->second) {
    if (!best || total_order(candidate.first, candidate.second, best->first, best->second)) {
      best = &candidate;
    }
  }
  if (!best) return std::nullopt;
  return best->first;
}

std::vector<KeySeconds> totals_with_dominant_colors(KeyPairs pairs, const ColorTally& tally) {
  std::vector<KeySeconds> rows;
  for (auto& [key, seconds] : sum_by_key(std::move(pairs))) {
    auto color = tally.dominant(key);
    rows.push_back({std::move(key), seconds, std::move(color)});
  }
  return rows;
}

void TotalsAccumulator::add(const std::vector<KeySeconds>& by_category,
                            const std::vector<KeySeconds>& by_app,
                            const std::vector<KeySeconds>& by_title,
                            const std::vector<KeySeconds>& by_domain) {
  collect_span_items(categories, category_colors, by_category);
  collect_span_items(apps, app_colors, by_app);
  collect_span_items(titles, title_colors, by_title);
  collect_span_items(domains, domain_colors, by_domain);
}

MergedTotals merge_totals(TotalsAccumulator&& acc) {
  return {collect_intervals(std::move(acc.categories), acc.category_colors),
          collect_intervals(std::move(acc.apps), acc.app_colors),
          collect_intervals(std::move(acc.titles), acc.title_colors),
          collect_intervals(std::move(acc.domains), acc.domain_colors)};
}

}  // namespace km::views
