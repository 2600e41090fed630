// The three settings every view reads, read anew from the settings table on each request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/settings_seed.h"
#include "storage/sqlite.h"

namespace km::reports {

struct ViewSettings {
  // Passed on unchecked; the logical-day computation refuses a malformed value.
  std::string start_of_day{storage::kDefaultStartOfDay};
  // Handed to the front end; nothing in the back end filters by it.
  int64_t min_event_duration = 0;
  bool screenshot_enabled = false;
  bool operator==(const ViewSettings&) const = default;
};

// Reads start_of_day, min_event_duration and screenshot_enabled, in that order; the first
// failing read ends the call. The caller holds the Db lock.
Result<ViewSettings> read_view_settings(sqlite::Connection& conn);

// An optional single sign then digits only, within 64 bits; anything else is none.
std::optional<int64_t> parse_signed_decimal(std::string_view text);

}  // namespace km::reports
