#include "sync/peer_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "storage/bucket_ids.h"
#include "storage/bucket_repo.h"
#include "storage/event_cover.h"
#include "storage/event_repo.h"
#include "storage/own_device.h"
#include "util/device.h"
#include "util/json_parse.h"
#include "util/log.h"
#include "util/saturating.h"
#include "util/time.h"

namespace km::sync {
namespace {

constexpr const char* kImportLogTarget = "kestrowmark_lib::sync::import";
constexpr int64_t kMaxSpan = 93600;
constexpr int64_t kMaxShift = 172800;

int64_t distance(int64_t a, int64_t b) {
  int64_t d = util::saturating_sub(a, b);
  return d == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max()
                                                  : std::abs(d);
}

// Replaces the bucket's records that begin in [from, until) by the document's events that begin
// there. A record begun earlier that runs into the range is ended at its start: the document
// holds that part (the record came cut at another boundary, before a change of the start of day
// or of the time zone), which would otherwise be counted twice.
Result<void> apply_bucket(sqlite::Connection& conn, const SyncDoc& doc, const std::string& id,
                          const SyncBucket& bucket, int64_t from, int64_t until) {
  if (auto made = storage::ensure_bucket(conn, id, bucket.type, bucket.created); !made) {
    return made;
  }
  if (auto cut = storage::end_events_crossing(conn, id, from); !cut) return cut;
  if (auto cleared = storage::delete_events_starting_in(conn, id, from, until); !cleared) {
    return cleared;
  }
  auto insert = storage::EventInserter::prepare(conn);
  if (!insert) return fail(insert.error());
  for (const auto& event : bucket.events) {
    auto start = util::parse_rfc3339_secs(event.timestamp);
    if (!start) return fail(start.error());
    if (*start < from || *start >= until) {
      log::warn(kImportLogTarget,
                fmt::format("sync import: skip out-of-range event bucket={} start={} "
                            "date={}",
                            id, *start, doc.date));
      continue;
    }
    const int64_t end =
        std::min(until, util::saturating_add(*start, duration_secs(event.duration)));
    auto data = util::dump_json(event.data);
    if (!data) return fail(data.error());
    if (auto inserted = insert->insert(id, *start, end, *data); !inserted) return inserted;
  }
  return {};
}

// Whether the bucket is one of the document's device by its id and type (logged when not).
bool trusted_bucket(const SyncDoc& doc, const std::string& id, const SyncBucket& bucket) {
  if (storage::device_of_bucket(id, bucket.type) == doc.device) return true;
  log::warn(kImportLogTarget,
            fmt::format("sync import: skip untrusted bucket id={} type={} (doc.device={})", id,
                        bucket.type, doc.device));
  return false;
}

// Applies the buckets of the document's device in one transaction, each over [from, until).
Result<void> apply_device_buckets(sqlite::Connection& conn, const SyncDoc& doc, int64_t from,
                                  int64_t until) {
  return sqlite::in_transaction(conn, [&]() -> Result<void> {
    for (const auto& [id, bucket] : doc.buckets) {
      if (!trusted_bucket(doc, id, bucket)) continue;
      if (auto applied = apply_bucket(conn, doc, id, bucket, from, until); !applied) {
        return applied;
      }
    }
    return {};
  });
}

// What the bucket's records cover of [from, until), sorted by start.
Result<std::vector<storage::EventSpan>> covered_stretches(storage::EventsByStart& by_start,
                                                          const std::string& id, int64_t from,
                                                          int64_t until) {
  std::vector<storage::EventSpan> covered;
  auto keep = [&](const storage::StoredEvent& stored) {
    if (stored.endtime >= from && stored.starttime <= until) {
      covered.push_back({stored.starttime, stored.endtime});
    }
    return true;
  };
  // Records follow one another in a bucket: the few begun before the range decide what reaches
  // into it.
  constexpr int64_t kEarlierRecords = 4;
  if (auto r = by_start.starting_before(id, from, kEarlierRecords, keep); !r)
    return fail(r.error());
  if (auto r = by_start.starting_in(id, from, until, std::numeric_limits<int64_t>::max(), keep);
      !r) {
    return fail(r.error());
  }
  std::ranges::sort(covered, {}, &storage::EventSpan::starttime);
  return covered;
}

// Adds the stretches of the document's events of one of this device's buckets that begin in
// [from, until) and that no record of the bucket and no deletion covers.
Result<void> add_missing_stretches(sqlite::Connection& conn, storage::EventsByStart& by_start,
                                   storage::EventInserter& insert, const std::string& id,
                                   const SyncBucket& bucket, int64_t from, int64_t until,
                                   std::span<const storage::Deletion> deletions,
                                   OwnDocTaken& taken) {
  if (auto made = storage::ensure_bucket(conn, id, bucket.type, bucket.created); !made) {
    return fail(made.error());
  }
  auto covered = covered_stretches(by_start, id, from, until);
  if (!covered) return fail(covered.error());
  const std::vector<storage::EventSpan> deleted = storage::deleted_stretches(deletions, id);
  for (const auto& event : bucket.events) {
    auto start = util::parse_rfc3339_secs(event.timestamp);
    if (!start) return fail(start.error());
    if (*start < from || *start >= until) continue;
    const int64_t end =
        std::min(until, util::saturating_add(*start, duration_secs(event.duration)));
    // A record of no length holds no time to leave out.
    std::vector<storage::EventSpan> missing;
    for (const auto& part :
         storage::uncovered(*covered, *start, end, storage::EmptyRecords::Skipped)) {
      // What the user deleted stays deleted.
      auto kept =
          storage::uncovered(deleted, part.starttime, part.endtime, storage::EmptyRecords::Skipped);
      if (kept.size() != 1 || kept.front() != part) taken.held_back = true;
      missing.insert(missing.end(), kept.begin(), kept.end());
    }
    if (missing.empty()) continue;
    auto data = util::dump_json(event.data);
    if (!data) return fail(data.error());
    for (const storage::EventSpan& part : missing) {
      if (auto inserted = insert.insert(id, part.starttime, part.endtime, *data); !inserted) {
        return fail(inserted.error());
      }
      // The document's own events may overlap: what went in now covers too.
      covered->insert(
          std::ranges::upper_bound(*covered, part.starttime, {}, &storage::EventSpan::starttime),
          part);
      ++taken.added;
    }
  }
  return {};
}

}  // namespace

int64_t duration_secs(double duration) {
  if (std::isnan(duration)) return 0;
  const double rounded = std::round(duration);
  if (rounded >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (rounded < 1) return 0;
  return static_cast<int64_t>(rounded);
}

std::pair<int64_t, int64_t> import_range(const SyncDoc& doc, int64_t day_start, int64_t day_end) {
  if (!doc.range_from || !doc.range_to) return {day_start, day_end};
  const int64_t from = *doc.range_from;
  const int64_t to = *doc.range_to;
  if (from < to && util::saturating_sub(to, from) <= kMaxSpan &&
      distance(from, day_start) <= kMaxShift && distance(to, day_end) <= kMaxShift) {
    return {from, to};
  }
  return {day_start, day_end};
}

Result<void> apply_sync_doc(sqlite::Connection& conn, const SyncDoc& doc,
                            std::string_view start_of_day) {
  // This device's own records are never replaced from the folder, whoever wrote the document.
  auto self = storage::own_device_name(conn);
  if (!self) return fail(self.error());
  if (util::same_device_name(doc.device, *self)) return {};
  auto bounds = util::logical_day_bounds(doc.date, start_of_day);
  if (!bounds) return fail(bounds.error());
  auto [from, to] = import_range(doc, bounds->first, bounds->second);
  return apply_device_buckets(conn, doc, from, to);
}

Result<OwnDocTaken> apply_own_sync_doc(sqlite::Connection& conn, const SyncDoc& doc,
                                       std::string_view start_of_day,
                                       std::span<const storage::Deletion> deletions) {
  auto self = storage::own_device_name(conn);
  if (!self) return fail(self.error());
  if (doc.device != *self) return fail_other("the document is not this device's");
  auto exported = util::parse_rfc3339_secs(doc.exported_at);
  if (!exported) return fail(exported.error());
  auto bounds = util::logical_day_bounds(doc.date, start_of_day);
  if (!bounds) return fail(bounds.error());
  auto [from, to] = import_range(doc, bounds->first, bounds->second);
  // What was recorded after the export is newer than the document.
  const int64_t until = std::min(to, *exported);
  if (until <= from) return OwnDocTaken{};
  return sqlite::in_transaction(conn, [&]() -> Result<OwnDocTaken> {
    auto by_start = storage::EventsByStart::prepare(conn);
    if (!by_start) return fail(by_start.error());
    auto insert = storage::EventInserter::prepare(conn);
    if (!insert) return fail(insert.error());
    OwnDocTaken taken;
    for (const auto& [id, bucket] : doc.buckets) {
      if (!trusted_bucket(doc, id, bucket)) continue;
      if (auto added = add_missing_stretches(conn, *by_start, *insert, id, bucket, from, until,
                                             deletions, taken);
          !added) {
        return fail(added.error());
      }
    }
    return taken;
  });
}

std::vector<std::string> import_peer_docs(sqlite::Connection& conn, const FolderListing& listing,
                                          std::string_view self, std::string_view start_of_day) {
  std::vector<std::string> failed;
  for (const auto& [key, text] : listing) {
    const size_t slash = key.find('/');
    if (slash == std::string::npos) continue;
    std::string_view folder = std::string_view(key).substr(0, slash);
    std::string_view file = std::string_view(key).substr(slash + 1);
    if (util::same_device_name(folder, self) || file == kRulesFileName ||
        !file.ends_with(".json")) {
      continue;
    }
    auto doc = parse_sync_doc(text);
    if (!doc) {
      log::warn(kImportLogTarget,
                fmt::format("sync import: parse failed {}: {}", key, doc.error().detail));
      continue;
    }
    // Whose records a document replaces is decided by its device; a genuine peer writes its
    // documents only into its own folder, under their date.
    if (!util::same_device_name(doc->device, folder) ||
        doc->date != file.substr(0, file.size() - 5)) {
      if (!util::same_device_name(doc->device, self)) {
        log::warn(kImportLogTarget,
                  fmt::format("sync import: skip misplaced document {} (device={} "
                              "date={})",
                              key, doc->device, doc->date));
      }
      continue;
    }
    if (auto applied = apply_sync_doc(conn, *doc, start_of_day); !applied) {
      log::warn(kImportLogTarget, fmt::format("sync import: apply failed {}: {}", key,
                                              app_error_message(applied.error())));
      failed.push_back(key);
    }
  }
  return failed;
}

}  // namespace km::sync
