// The day the report tests record their activity on, and its instants (UTC).
#pragma once

#include <cstdint>

#include "support/activity_db.h"

namespace km::testing {

inline constexpr const char* kSampleDate = "2024-06-10";

inline int64_t sample_day_at(int hour, int minute) { return utc_secs(2024, 6, 10, hour, minute); }

}  // namespace km::testing
