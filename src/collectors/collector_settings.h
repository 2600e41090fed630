// The settings the collector reads afresh at every tick, with their fallbacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/exclude_rules.h"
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
};

// Never fails: a key that cannot be read or parsed gives its fallback.
CollectorSettings collector_settings(sqlite::Connection& conn);

// The "recording_enabled" setting is "true"; a missing key is false.
Result<bool> read_recording_enabled(sqlite::Connection& conn);

// Decimal digits after an optional "+", within 32 bits; nothing else (no spaces, no sign "-").
std::optional<uint32_t> parse_unsigned_setting(std::string_view text);
// Decimal digits after an optional "+" or "-", within 64 bits.
std::optional<int64_t> parse_signed_setting(std::string_view text);

}  // namespace km::collectors
