// Removing recorded data for a time range, or all of it: the report files and rows, the
// screenshot files and rows, this device's events, the input metrics and the timer sessions;
// the logical days whose events changed are marked for the next sync pass.
//
// Files go first and rows afterwards in one transaction, so a failure leaves rows without
// files (removed by a later run), never files without rows. Only files inside the data
// folder's "reports" and "screenshots" folders are ever removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/screenshot_repo.h"
#include "storage/sqlite.h"

namespace km::storage {

// Removes [from, to) (Unix seconds; an absent bound is open), or everything when all is set
// (the bounds are then ignored). Returns the number of event rows affected. The caller holds
// the Db lock; the function runs its own transaction.
Result<int64_t> delete_range(sqlite::Connection& conn, const std::filesystem::path& data_dir,
                             std::optional<int64_t> from, std::optional<int64_t> to, bool all);

// How many times this process removed recorded data with delete_range (whatever the outcome): a
// reader that remembers what the database held (the sync pass) starts afresh when it changed.
uint64_t data_removal_count();

// The stored report dates whose logical day overlaps (from, to); texts that are not dates and
// every date when the start of day cannot be read are left out.
std::vector<std::string> report_dates_in_range(std::span<const std::string> dates,
                                               std::optional<int64_t> from,
                                               std::optional<int64_t> to,
                                               std::string_view start_of_day);

// Removes "reports/<date>.md" for each date that reads as a date; a missing file counts as
// removed. Every other failure is collected and reported together at the end.
Result<void> delete_report_files(const std::filesystem::path& data_dir,
                                 std::span<const std::string> dates);

// Removes the image file of each row whose path stays inside the "screenshots" folder; other
// paths are skipped and logged. A missing file counts as removed; the first other failure ends
// the removal.
Result<void> delete_screenshot_files(const std::filesystem::path& data_dir,
                                     std::span<const ScreenshotRecord> rows);

// The logical-day keys from the day of start to the day of end - 1, at most 3661 of them;
// none when start >= end.
std::vector<std::string> day_keys_between(int64_t start, int64_t end,
                                          std::string_view start_of_day);

// Whether delete_range with no lower bound and `to` would remove anything: an event of this
// device, a screenshot, an input count, a timer session or a report starting before `to`.
Result<bool> holds_records_before(sqlite::Connection& conn, int64_t to,
                                  std::string_view start_of_day);

// The ids of this device's collector buckets.
Result<std::vector<std::string>> own_bucket_ids(sqlite::Connection& conn);

}  // namespace km::storage
