// Readable gtest output for the view records.
#pragma once

#include <ostream>

#include "reports/builder.h"
#include "reports/day_spans.h"
#include "reports/totals.h"

namespace km::reports {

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

}  // namespace km::reports
