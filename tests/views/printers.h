// Readable gtest output for the view records.
#pragma once

#include <ostream>

#include "views/day_spans.h"
#include "views/day_view.h"
#include "views/totals.h"

namespace km::views {

inline void PrintTo(const KeySeconds& row, std::ostream* os) {
  *os << "{" << row.key << ", " << row.seconds << ", " << row.color.value_or("null") << "}";
}
inline void PrintTo(const Span& span, std::ostream* os) {
  *os << "{" << span.start << ", " << span.end << ", " << span.data << "}";
}
inline void PrintTo(const Interval& interval, std::ostream* os) {
  *os << "{" << interval.start << ", " << interval.end << "}";
}
inline void PrintTo(const ActivityPiece& piece, std::ostream* os) {
  *os << "{" << piece.data << ", " << piece.start << ", " << piece.end << ", " << piece.domain
      << "}";
}
inline void PrintTo(const DomainSpan& span, std::ostream* os) {
  *os << "{" << span.start << ", " << span.end << ", " << span.domain << "}";
}

}  // namespace km::views
