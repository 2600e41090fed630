// The settings the collector reads afresh at every tick, made from the typed settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/exclude_rules.h"
#include "model/settings.h"
#include "storage/settings_seed.h"
#include "storage/sqlite.h"

namespace km::collectors {

struct CollectorSettings {
  uint32_t collect_interval = 5;  // seconds, never 0
  uint32_t afk_timeout = 180;     // seconds; 0 makes every sample away
  std::vector<model::ExcludeRule> exclude_rules;
  bool screenshot_enabled = false;
  int64_t screenshot_interval = 60;  // seconds, at least 5
  std::string screenshot_scope = "active_window";
  std::string start_of_day{storage::kDefaultStartOfDay};
  bool web_capture_enabled = true;
  bool web_capture_url_path = false;
  bool operator==(const CollectorSettings&) const = default;
};

// The collector's part of the settings: an interval outside 1..2^32-1 and an away timeout
// outside 0..2^32-1 keep their fallbacks.
CollectorSettings collector_settings_of(const model::Settings& settings);

// A value that cannot be decoded gives its fallback. A table that cannot be read (another
// program holds the database) is an error: fallbacks in place of the user's exclusions and
// switches would record what the user chose to keep out.
Result<CollectorSettings> collector_settings(sqlite::Connection& conn);

// The "recording_enabled" setting is "true"; a missing key is false.
Result<bool> read_recording_enabled(sqlite::Connection& conn);

}  // namespace km::collectors
