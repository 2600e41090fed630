#include "storage/event_cover.h"

#include <algorithm>

namespace km::storage {

std::vector<EventSpan> uncovered(std::span<const EventSpan> covering, int64_t start, int64_t end,
                                 EmptyRecords empty) {
  if (start == end) {
    const bool held = std::ranges::any_of(covering, [&](const EventSpan& span) {
      return span.starttime <= start && span.endtime >= start;
    });
    return held ? std::vector<EventSpan>{} : std::vector<EventSpan>{{start, end}};
  }
  std::vector<EventSpan> missing;
  int64_t reached = start;
  for (const EventSpan& span : covering) {
    if (reached >= end) break;
    if (empty == EmptyRecords::Skipped &&
        (span.endtime <= reached || span.starttime == span.endtime)) {
      continue;
    }
    if (span.starttime > reached) missing.push_back({reached, std::min(span.starttime, end)});
    reached = std::max(reached, span.endtime);
  }
  if (reached < end) missing.push_back({reached, end});
  return missing;
}

}  // namespace km::storage
