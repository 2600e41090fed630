// Time totals per key (category key, application, title, domain or timer tag) and the merges
// of such totals over days and devices.
//
// Every list is ordered by seconds, largest first, equal seconds by key in ascending byte order.
// Sums are made in hash maps and ordered only at the end, so no order depends on hashing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace km::views {

// One total row.
struct KeySeconds {
  std::string key;
  int64_t seconds = 0;
  std::optional<std::string> color;
  bool operator==(const KeySeconds&) const = default;
};

using KeyPairs = std::vector<std::pair<std::string, int64_t>>;
using KeyColors = std::unordered_map<std::string, std::string>;

// The total per distinct key, in the order above.
KeyPairs sum_by_key(KeyPairs pairs);

// sum_by_key without the pair list: seconds added per key as they come.
class KeySums {
 public:
  void add(std::string_view key, int64_t seconds);
  // The totals in the order above.
  KeyPairs sorted() &&;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, int64_t, Hash, std::equal_to<>> sums_;
};

// sum_by_key of the pairs, each row coloured from the map (no colour when the map has none).
std::vector<KeySeconds> collect_intervals(KeyPairs pairs, const KeyColors& colors);

// Appends one pair per row; the first coloured row of a key decides the key's colour.
void collect_span_items(KeyPairs& pairs, KeyColors& colors, const std::vector<KeySeconds>& rows);

// Per key, the colour with the most seconds; equal seconds go to the smaller colour text.
class ColorTally {
 public:
  void add(const std::string& key, const std::string& color, int64_t seconds);
  std::optional<std::string> dominant(const std::string& key) const;

 private:
  std::unordered_map<std::string, std::unordered_map<std::string, int64_t>> tally_;
};

// sum_by_key of the pairs, each row with the key's dominant colour.
std::vector<KeySeconds> totals_with_dominant_colors(KeyPairs pairs, const ColorTally& tally);

// The byte-order comparison of the total lists: seconds descending, then key ascending.
inline bool total_order(const std::string& key_a, int64_t seconds_a, const std::string& key_b,
                        int64_t seconds_b) {
  if (seconds_a != seconds_b) return seconds_a > seconds_b;
  return key_a < key_b;
}

// The four total lists of a day view (categories, applications, titles, domains) summed over
// several views; the first colour seen for a key stays.
struct TotalsAccumulator {
  KeyPairs categories, apps, titles, domains;
  KeyColors category_colors, app_colors, title_colors, domain_colors;

  void add(const std::vector<KeySeconds>& by_category, const std::vector<KeySeconds>& by_app,
           const std::vector<KeySeconds>& by_title, const std::vector<KeySeconds>& by_domain);
};

struct MergedTotals {
  std::vector<KeySeconds> by_category, by_app, by_title, by_domain;
};

MergedTotals merge_totals(TotalsAccumulator&& acc);

}  // namespace km::views
