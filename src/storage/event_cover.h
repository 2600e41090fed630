// What stored events leave uncovered of an event's stretch of time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "storage/event_repo.h"

namespace km::storage {

// How records that hold no time count when finding what is uncovered.
enum class EmptyRecords {
  Split,    // a record of no length inside the stretch cuts what is missing in two
  Skipped,  // a record of no length, or one ending before what is already reached, is passed over
};

// The parts of [start, end) that the spans (sorted by start) leave uncovered, in order; none
// when they cover all of it. A stretch of no length is missing unless a span holds its moment.
std::vector<EventSpan> uncovered(std::span<const EventSpan> covering, int64_t start, int64_t end,
                                 EmptyRecords empty);

}  // namespace km::storage
