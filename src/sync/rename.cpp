#include "sync/rename.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "storage/bucket_ids.h"
#include "storage/dirty_days.h"
#include "storage/event_repo.h"
#include "storage/own_device.h"
#include "storage/range_purge.h"
#include "storage/settings_repo.h"
#include "sync/day_doc.h"
#include "sync/folder.h"
#include "sync/pass.h"
#include "sync/peer_import.h"
#include "sync/refusal.h"
#include "util/device.h"
#include "util/json_parse.h"
#include "util/log.h"
#include "util/saturating.h"
#include "util/time.h"

namespace km::sync {
namespace {

// One event of the documents this device published under the name it leaves, with the start of
// its document's day (where a record that crosses it was cut in two).
struct PublishedEvent {
  int64_t day_start = 0;
  int64_t end = 0;
  std::string data;  // compact, keys in order
};

// bucket id -> start -> the events that start there
using Published = std::map<std::string, std::multimap<int64_t, PublishedEvent>>;

// What the device's day documents in the folder hold of its buckets.
Published published_under(std::string_view folder, std::string_view device,
                          std::string_view start_of_day) {
  Published published;
  for (const auto& entry : list_sync_folder(folder)) {
    if (!util::same_device_name(entry.device, device)) continue;
    for (const auto& file : entry.files) {
      if (file.name == kRulesFileName || file.refused) continue;
      auto text = read_sync_file(folder, entry.device, file.name);
      if (!text) continue;
      auto doc = parse_sync_doc(*text);
      if (!doc || doc->device != device || doc->date + ".json" != file.name) continue;
      auto bounds = util::logical_day_bounds(doc->date, start_of_day);
      if (!bounds) continue;
      const auto [from, to] = import_range(*doc, bounds->first, bounds->second);
      for (const auto& [id, bucket] : doc->buckets) {
        if (storage::device_of_bucket(id, bucket.type) != device) continue;
        for (const auto& event : bucket.events) {
          auto start = util::parse_rfc3339_secs(event.timestamp);
          if (!start || *start < from || *start >= to) continue;
          const int64_t end =
              std::min(to, util::saturating_add(*start, duration_secs(event.duration)));
          auto data = util::dump_json(event.data);
          if (!data) continue;
          published[id].emplace(*start, PublishedEvent{from, end, std::move(*data)});
        }
      }
    }
  }
  return published;
}

// The stretches of this device's records that the published documents hold: a published event
// of equal data that starts where the record's part of its day starts holds that part as far as
// it reaches. A record that grew since keeps the rest; another computer's record of the same
// name is not held, as it never starts at the same second with the same data.
Result<storage::KeptUnderOldName> held_by(sqlite::Connection& conn, const Published& published) {
  storage::KeptUnderOldName kept;
  for (const auto& [bucket, events] : published) {
    auto stored = storage::events_of_bucket(conn, bucket);
    if (!stored) return fail(stored.error());
    for (const auto& record : *stored) {
      const int64_t start = record.starttime;
      const int64_t end = record.endtime;
      const std::string data = storage::canonical_event_data(record.data);
      for (auto at = events.lower_bound(start);
           at != events.end() && at->first < std::max(end, start + 1); ++at) {
        const PublishedEvent& event = at->second;
        if (std::max(start, event.day_start) != at->first || event.data != data) continue;
        if (const int64_t reach = std::min(event.end, end); reach > at->first || start == end) {
          kept[record.id].push_back({at->first, std::max(reach, at->first)});
        }
      }
    }
  }
  return kept;
}

// The logical days of the records in this device's buckets: what it publishes under its new name.
Result<std::vector<std::string>> days_of_own_records(sqlite::Connection& conn,
                                                     std::string_view start_of_day) {
  auto buckets = storage::own_bucket_ids(conn);
  if (!buckets) return fail(buckets.error());
  auto spans = storage::overlapping_event_spans(conn, std::nullopt, std::nullopt, *buckets);
  if (!spans) return fail(spans.error());
  std::set<std::string> days;
  for (const auto& [start, stop] : *spans) {
    const int64_t end = std::max(start, stop - 1);
    // Half a day apart, no day of the record is passed over.
    for (int64_t at = start; at < end; at = util::saturating_add(at, 43200)) {
      days.insert(util::logical_date_of_secs(at, start_of_day));
    }
    days.insert(util::logical_date_of_secs(end, start_of_day));
  }
  return std::vector<std::string>(days.begin(), days.end());
}

}  // namespace

Result<void> go_on_under(app::Db& db, const std::string& folder, const OwnPublishing& own,
                         const std::string& start_of_day, const std::string& name) {
  if (!util::is_safe_device_name(name)) {
    return fail_other(
        fmt::format("\"{}\" cannot name a device: it is not fit to name a folder", name));
  }
  if (!free_in_folder(folder, name)) {
    return fail_other(fmt::format("the sync folder holds a device named \"{}\" already", name));
  }
  // Read without the lock; the pass is held, so this device's documents stay as they are.
  const Published published = published_under(folder, own.device, start_of_day);
  auto guard = db.lock();
  auto& conn = guard.conn();
  auto renamed = sqlite::in_transaction(conn, [&]() -> Result<void> {
    // What the old name's documents hold stays under the old name, here as on the peers; only
    // the rest moves and is published under the new name.
    auto kept = held_by(conn, published);
    if (!kept) return fail(kept.error());
    if (auto r = storage::rename_own_device(conn, name, *kept); !r) return r;
    auto days = days_of_own_records(conn, start_of_day);
    if (!days) return fail(days.error());
    if (auto r = storage::mark_dirty_days(conn, *days); !r) return r;
    for (const auto& [key, value] :
         {std::pair<std::string_view, std::string>{storage::kOwnDeviceTokenKey, ""},
          {kSyncGenerationKey, "0"},
          {kSyncRefusalKey, ""},
          {"sync_rules_hash", ""}}) {
      if (auto r = storage::set_setting(conn, key, value); !r) return r;
    }
    return {};
  });
  if (!renamed) return renamed;
  log::warn("kestrowmark_lib::sync::scheduler",
            fmt::format("sync: the folder \"{}\" belongs to another installation; this device "
                        "goes on as \"{}\"",
                        own.device, name));
  return {};
}

Result<nlohmann::ordered_json> go_on_under_sync_name(app::Db& db, std::string_view name,
                                                     const util::Clock& clock) {
  {
    MutexLock one_pass(pass_mutex);
    auto pass = folder_to_look_at(db);
    if (!pass) return fail(pass.error());
    if (!*pass) return fail_other("the sync folder is not there (a share that is not mounted?)");
    auto offer = folder_offer(db, **pass, clock.now_secs());
    if (!offer) return fail(offer.error());
    if (!offer->refused) return fail_other("this device's folder in the sync folder is its own");
    if (auto renamed = go_on_under(db, (*pass)->folder, (*pass)->own, (*pass)->start_of_day,
                                   std::string(name));
        !renamed) {
      return fail(renamed.error());
    }
  }
  auto outcome = run_sync(db, clock);
  if (!outcome) return fail(outcome.error());
  return sync_run_result(*outcome);
}

}  // namespace km::sync
