// The key/value settings table: one text value per text key. No cache: every reader goes to the
// table. The caller holds the Db lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "storage/sqlite.h"

namespace km::storage {

Result<std::optional<std::string>> get_setting(sqlite::Connection& conn, std::string_view key);
Result<void> set_setting(sqlite::Connection& conn, std::string_view key, std::string_view value);
Result<void> delete_setting(sqlite::Connection& conn, std::string_view key);
Result<std::unordered_map<std::string, std::string>> all_settings(sqlite::Connection& conn);

// How many times this process wrote or deleted a key of the settings record the page shows
// (whatever the outcome, in any transaction): a change is announced when the count moved.
uint64_t shown_setting_writes();
// The keys those writes are counted for: the members of the settings record, in its order.
std::span<const std::string_view> shown_setting_keys();

// True when the key holds exactly "true" (how one-time flags and booleans are read).
Result<bool> setting_is_true(sqlite::Connection& conn, std::string_view key);

// The stored "start_of_day", or kDefaultStartOfDay when none is stored.
Result<std::string> start_of_day_setting(sqlite::Connection& conn);

// The bounds [start, end) in seconds of the logical day `date` ("YYYY-MM-DD") by the stored
// start of day.
Result<std::pair<int64_t, int64_t>> stored_logical_day_bounds(sqlite::Connection& conn,
                                                              std::string_view date);

}  // namespace km::storage
