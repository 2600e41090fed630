// The three settings every view reads, made from the typed settings on each request.
#pragma once

#include <cstdint>
#include <string>

#include "model/settings.h"
#include "storage/settings_seed.h"
#include "storage/sqlite.h"

namespace km::views {

struct ViewSettings {
  // Passed on unchecked; the logical-day computation refuses a malformed value.
  std::string start_of_day{storage::kDefaultStartOfDay};
  // Handed to the front end; nothing in the back end filters by it.
  int64_t min_event_duration = 0;
  bool screenshot_enabled = false;
  bool operator==(const ViewSettings&) const = default;
};

ViewSettings view_settings_of(const model::Settings& settings);

// Fails only when the settings table cannot be read. The caller holds the Db lock.
Result<ViewSettings> read_view_settings(sqlite::Connection& conn);

}  // namespace km::views
