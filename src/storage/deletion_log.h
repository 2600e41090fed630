// What was deleted of this device's records, kept as it happened: the buckets, the stretch of
// time the deleted records covered, and when. Every deletion of recorded data keeps one, whatever
// the state of sync, so that a take-back of this device's documents from the sync folder never
// brings back what the user deleted, and adds everything else it holds. The log travels with the
// device's day documents too, so that a database restored from a backup learns of deletions made
// after it.
//
// Kept in the setting "sync_deletions" as a JSON array. The caller holds the Db lock; nothing
// opens a transaction of its own.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "storage/event_repo.h"
#include "storage/sqlite.h"

namespace km::storage {

inline constexpr std::string_view kDeletionsKey = "sync_deletions";

struct Deletion {
  std::vector<std::string> buckets;  // ascending
  std::optional<int64_t> from;       // none: everything before `to`
  int64_t to = 0;                    // exclusive
  int64_t at = 0;                    // Unix seconds
  bool operator==(const Deletion&) const = default;
};

// The deletion of the records whose spans (clipped to the range deleted) are given: the stretch
// from the earliest start (none with open_start: a range without a lower bound) to the latest
// end. None when no span holds any time: nothing was deleted.
std::optional<Deletion> deletion_of(std::vector<std::string> buckets,
                                    std::span<const EventSpan> removed, bool open_start,
                                    int64_t at);

// The kept deletions, oldest first. A value that does not read counts as none. A deletion of
// every record by an older version ("sync_cleared_through") counts as one of this device's
// buckets up to that mark.
Result<std::vector<Deletion>> read_deletions(sqlite::Connection& conn);

// Adds deletions; one that another of the same buckets holds whole is dropped.
Result<void> note_deletions(sqlite::Connection& conn, std::span<const Deletion> added);

// The JSON form, shared by the setting and the day documents: [{"buckets": [ids], "from": int
// or null, "to": int, "at": RFC 3339}].
nlohmann::json deletions_to_json(std::span<const Deletion> deletions);
Result<std::vector<Deletion>> deletions_from_json(const nlohmann::json& value);

// The stretches the deletions took from the bucket, sorted by start.
std::vector<EventSpan> deleted_stretches(std::span<const Deletion> deletions,
                                         std::string_view bucket);

// The ids of this device's three collector buckets, ascending: what a deletion of its records
// names, whichever of them exist.
Result<std::vector<std::string>> own_collector_buckets(sqlite::Connection& conn);

}  // namespace km::storage
