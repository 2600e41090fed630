// Day documents: what one device publishes about one logical day of its own collector buckets,
// as the file "<device>/<date>.json" of the sync folder, and the strict reader of peers' ones.
//
// The builders read the database through the caller's locked connection; the rest are pure.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/bucket_repo.h"
#include "storage/deletion_log.h"
#include "storage/event_repo.h"
#include "storage/sqlite.h"

namespace km::sync {

inline constexpr std::string_view kDayDocSchema = "kestrowmark-sync/1";

struct SyncEvent {
  std::string timestamp;  // RFC 3339 UTC, whole seconds
  double duration = 0;
  nlohmann::json data;
  bool operator==(const SyncEvent&) const = default;
};

struct SyncBucket {
  std::string id;
  std::string type;
  std::string created;
  std::vector<SyncEvent> events;
  bool operator==(const SyncBucket&) const = default;
};

struct SyncDoc {
  std::string schema;
  std::string device;
  std::string date;
  std::string exported_at;
  std::optional<std::string> label;
  std::optional<int64_t> range_from;
  std::optional<int64_t> range_to;
  std::map<std::string, SyncBucket> buckets;  // by bucket id, ascending byte order
  // The writer's deletion log (the member "deletions", written when not empty; older versions
  // pass over it): what a copy of its database restored from an earlier backup must not take
  // back from the folder.
  std::vector<storage::Deletion> deletions;
  bool operator==(const SyncDoc&) const = default;
};

// A file to write into the sync folder: its path relative to the folder, and its text.
using SyncFile = std::pair<std::string, std::string>;

// The rows whose bucket belongs to the device (device_of_bucket), in their order.
std::vector<storage::Bucket> keep_own_buckets(const std::vector<storage::Bucket>& buckets,
                                              std::string_view device);

// Rows clipped to [day_start, day_end), one event per row; data that is not JSON becomes null.
std::vector<SyncEvent> to_sync_events(const std::vector<storage::StoredEvent>& rows,
                                      int64_t day_start, int64_t day_end);

// Pretty JSON (two spaces, ": ", no final line break); Serialization for text that is not UTF-8.
Result<std::string> serialize_sync_doc(const SyncDoc& doc);

// The strict reader: required members, exact types, no repeated member, nothing but white space
// after the document; the object or the positional array form of each record.
Result<SyncDoc> parse_sync_doc(std::string_view text);

// The document of one logical date of this device, with its relative path.
Result<SyncFile> build_day_doc(sqlite::Connection& conn, std::string_view device,
                               std::string_view date, std::string_view start_of_day,
                               std::string_view now);

// Yesterday, today, then each day of unpublished_days that holds any of this device's records,
// then each dirty day (as listed in dirty_days), each day once.
Result<std::vector<SyncFile>> build_export_docs(
    sqlite::Connection& conn, std::string_view start_of_day, std::string_view today,
    std::string_view yesterday, std::string_view now, const std::vector<std::string>& dirty_days,
    const std::vector<std::string>& unpublished_days = {});

// The day keys after `after` and before `before`, oldest first, at most `limit`; none when either
// is not a day key.
std::vector<std::string> days_between(std::string_view after, std::string_view before,
                                      size_t limit);

// The label a document carries: the setting with Unicode white space trimmed; none when absent
// or blank.
std::optional<std::string> clean_label(const std::optional<std::string>& stored);

}  // namespace km::sync
