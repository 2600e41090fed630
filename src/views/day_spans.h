// The day-level building blocks of the day view: events clipped to the day, present and away
// intervals, active time (window time inside "not-afk" intervals) and the split of window time
// at the bounds of the web pages seen during it.
//
// All times are Unix seconds. Inputs keep the event order they were read in (by start time);
// outputs keep it too. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace km::views {

// A piece of an event: its time and its data text as stored.
struct Span {
  int64_t start = 0;
  int64_t end = 0;
  std::string data;
  bool operator==(const Span&) const = default;
};

struct Interval {
  int64_t start = 0;
  int64_t end = 0;
  bool operator==(const Interval&) const = default;
};

// The time of one web page with a domain.
struct DomainSpan {
  int64_t start = 0;
  int64_t end = 0;
  std::string domain;
  bool operator==(const DomainSpan&) const = default;
};

// Active window time with the web domain shown during it (empty when none).
struct ActivityPiece {
  std::string data;
  int64_t start = 0;
  int64_t end = 0;
  std::string domain;
  bool operator==(const ActivityPiece&) const = default;
};

// Each span clipped to [range_start, range_end); spans left without length are dropped.
std::vector<Span> clip_spans_to_range(std::vector<Span> spans, int64_t range_start,
                                      int64_t range_end);

// The away spans whose data reads as away data with exactly this status.
std::vector<Span> parse_afk_events(const std::vector<Span>& spans, std::string_view status);

// The spans without their data.
std::vector<Interval> compact_day_items(const std::vector<Span>& spans);

// The intervals ordered by start with every overlapping run joined into one, so that a second
// covered twice is counted once. Intervals that only touch stay apart.
std::vector<Interval> merge_overlapping(std::vector<Interval> intervals);

// For each span in order, its overlap with each interval in order, when not empty, with the
// span's data. Intervals must be ordered by start (as read).
std::vector<Span> clip_to_intervals(const std::vector<Span>& spans,
                                    const std::vector<Interval>& intervals);

// The spans whose data reads as web data with a non-empty domain.
std::vector<DomainSpan> domain_spans_of(const std::vector<Span>& web_spans);

// Cuts each span at the bounds of the domain spans overlapping it: where several overlap, the
// one starting first takes the overlap and a later one only its remainder. The pieces of a span
// tile it without gaps. Domain spans must be ordered by start (as read).
std::vector<ActivityPiece> split_by_domains(const std::vector<Span>& spans,
                                            const std::vector<DomainSpan>& domains);

}  // namespace km::views
