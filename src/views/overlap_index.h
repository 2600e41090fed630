// Which items of a list ordered by start can overlap a given range, found in logarithmic time;
// shared by the day-view steps that cut spans at intervals.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace km::views {

// Finds, for a list ordered by start, the index range that can overlap [start, end): the
// running maximum of the ends rises, so everything before `lo` ends at or before `start`, and
// everything from `hi` on starts at or after `end`. Linear overall instead of spans × intervals.
template <class T>
class OverlapIndex {
 public:
  explicit OverlapIndex(const std::vector<T>& items) : items_(items) {
    max_end_.reserve(items.size());
    int64_t running = INT64_MIN;
    for (const auto& item : items) {
      running = std::max(running, item.end);
      max_end_.push_back(running);
    }
  }

  std::pair<size_t, size_t> candidates(int64_t start, int64_t end) const {
    const size_t lo = static_cast<size_t>(
        std::upper_bound(max_end_.begin(), max_end_.end(), start) - max_end_.begin());
    const size_t hi = static_cast<size_t>(
        std::lower_bound(items_.begin(), items_.end(), end,
                         [](const T& item, int64_t value) { return item.start < value; }) -
        items_.begin());
    return {lo, std::max(lo, hi)};
  }

  bool ordered() const {
    return std::is_sorted(items_.begin(), items_.end(),
                          [](const T& a, const T& b) { return a.start < b.start; });
  }

 private:
  const std::vector<T>& items_;
  std::vector<int64_t> max_end_;
};

}  // namespace km::views
