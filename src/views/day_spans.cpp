#include "views/day_spans.h"

#include <algorithm>

#include "storage/event_data.h"
#include "views/overlap_index.h"

namespace km::views {

std::vector<Span> clip_spans_to_range(std::vector<Span> spans, int64_t range_start,
                                      int64_t range_end) {
  std::vector<Span> clipped;
  clipped.reserve(spans.size());
  for (auto& span : spans) {
    const int64_t start = std::max(span.start, range_start);
    const int64_t end = std::min(span.end, range_end);
    if (start >= end) continue;
    clipped.push_back({start, end, std::move(span.data)});
  }
  return clipped;
}

std::vector<Span> parse_afk_events(const std::vector<Span>& spans, std::string_view status) {
  std::vector<Span> matching;
  for (const auto& span : spans) {
    auto data = storage::parse_afk_data(span.data);
    if (data && data->status == status) matching.push_back(span);
  }
  return matching;
}

std::vector<Interval> compact_day_items(const std::vector<Span>& spans) {
  std::vector<Interval> intervals;
  intervals.reserve(spans.size());
  for (const auto& span : spans) intervals.push_back({span.start, span.end});
  return intervals;
}

std::vector<Interval> merge_overlapping(std::vector<Interval> intervals) {
  std::stable_sort(intervals.begin(), intervals.end(),
                   [](const Interval& a, const Interval& b) { return a.start < b.start; });
  std::vector<Interval> merged;
  merged.reserve(intervals.size());
  for (const auto& interval : intervals) {
    if (!merged.empty() && interval.start < merged.back().end) {
      merged.back().end = std::max(merged.back().end, interval.end);
    } else {
      merged.push_back(interval);
    }
  }
  return merged;
}

std::vector<Span> clip_to_intervals(const std::vector<Span>& spans,
                                    const std::vector<Interval>& intervals) {
  std::vector<Span> pieces;
  OverlapIndex<Interval> index(intervals);
  const bool ordered = index.ordered();
  for (const auto& span : spans) {
    auto [lo, hi] = ordered ? index.candidates(span.start, span.end)
                            : std::pair<size_t, size_t>{0, intervals.size()};
    for (size_t i = lo; i < hi; ++i) {
      const int64_t start = std::max(span.start, intervals[i].start);
      const int64_t end = std::min(span.end, intervals[i].end);
      if (start < end) pieces.push_back({start, end, span.data});
    }
  }
  return pieces;
}

std::vector<DomainSpan> domain_spans_of(const std::vector<Span>& web_spans) {
  std::vector<DomainSpan> domains;
  for (const auto& span : web_spans) {
    auto data = storage::parse_web_data(span.data);
    if (data && !data->domain.empty()) {
      domains.push_back({span.start, span.end, std::move(data->domain)});
    }
  }
  return domains;
}

std::vector<ActivityPiece> split_by_domains(const std::vector<Span>& spans,
                                            const std::vector<DomainSpan>& domains) {
  std::vector<ActivityPiece> pieces;
  pieces.reserve(spans.size());
  OverlapIndex<DomainSpan> index(domains);
  const bool ordered = index.ordered();
  struct Overlap {
    int64_t start;
    int64_t end;
    const std::string* domain;
  };
  std::vector<Overlap> overlaps;
  for (const auto& span : spans) {
    overlaps.clear();
    auto [lo, hi] = ordered ? index.candidates(span.start, span.end)
                            : std::pair<size_t, size_t>{0, domains.size()};
    for (size_t i = lo; i < hi; ++i) {
      const int64_t start = std::max(span.start, domains[i].start);
      const int64_t end = std::min(span.end, domains[i].end);
      if (start < end) overlaps.push_back({start, end, &domains[i].domain});
    }
    std::stable_sort(overlaps.begin(), overlaps.end(),
                     [](const Overlap& a, const Overlap& b) { return a.start < b.start; });

    int64_t cursor = span.start;
    for (const auto& overlap : overlaps) {
      if (overlap.start > cursor) pieces.push_back({span.data, cursor, overlap.start, ""});
      const int64_t covered = std::max(overlap.start, cursor);
      if (overlap.end > covered) {
        pieces.push_back({span.data, covered, overlap.end, *overlap.domain});
        cursor = overlap.end;
      }
    }
    if (cursor < span.end) pieces.push_back({span.data, cursor, span.end, ""});
  }
  return pieces;
}

}  // namespace km::views
