#include "storage/own_device.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>

#include "storage/bucket_ids.h"
#include "storage/bucket_repo.h"
#include "storage/event_cover.h"
#include "storage/settings_repo.h"
#include "util/device.h"
#include "util/log.h"
#include "util/random_hex.h"

namespace km::storage {
namespace {

std::atomic<uint64_t> renames{0};

}  // namespace

Result<std::string> own_device_name(sqlite::Connection& conn) {
  auto kept = get_setting(conn, kOwnDeviceKey);
  if (!kept) return fail(kept.error());
  if (*kept && util::is_safe_device_name(**kept)) return std::move(**kept);
  std::string name = util::device_name();
  if (*kept) {
    log::warn("km::storage::own_device",
              fmt::format("the kept device name is not fit to name a folder; taking {}", name));
  }
  if (auto stored = set_setting(conn, kOwnDeviceKey, name); !stored) {
    // A reader (a day view) while the file's check holds the writes back: the name serves this
    // read all the same, and the next one after the check keeps it.
    if (conn.lock_waits() && conn.lock_waits()->checking()) return name;
    return fail(stored.error());
  }
  return name;
}

Result<std::string> own_device_token(sqlite::Connection& conn) {
  auto kept = get_setting(conn, kOwnDeviceTokenKey);
  if (!kept) return fail(kept.error());
  if (*kept && !(*kept)->empty()) return std::move(**kept);
  // Drawn with the Db lock held: a source that fails for good ends the call instead of holding it.
  auto token = util::try_random_hex(16);
  if (!token) return fail(token.error());
  if (auto stored = set_setting(conn, kOwnDeviceTokenKey, *token); !stored) {
    return fail(stored.error());
  }
  return std::move(*token);
}

uint64_t own_device_renames() { return renames.load(); }

namespace {

// Cuts the record (moved to new_bucket already) where the kept stretches end: they go back to
// old_bucket, the rest stays in new_bucket.
Result<void> keep_under_old_name(sqlite::Connection& conn, int64_t id, std::vector<EventSpan> kept,
                                 const std::string& old_bucket) {
  auto row = conn.query("SELECT bucket_id, starttime, endtime, data FROM events WHERE id = ?1", id);
  if (!row) return fail(row.error());
  auto found = row->step();
  if (!found) return fail(found.error());
  if (!*found) return {};
  const std::string bucket = row->column_text(0);
  const int64_t start = row->column_int64(1);
  const int64_t end = row->column_int64(2);
  const std::string data = row->column_text(3);
  std::ranges::sort(kept, {}, &EventSpan::starttime);
  for (const auto& span : kept) {
    if (auto r = conn.run(
            "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES (?1, ?2, ?3, ?4)",
            old_bucket, span.starttime, span.endtime, data);
        !r) {
      return fail(r.error());
    }
  }
  const auto rest = uncovered(kept, start, end, EmptyRecords::Skipped);
  if (rest.empty()) return conn.run("DELETE FROM events WHERE id = ?1", id);
  if (auto r = conn.run("UPDATE events SET starttime = ?2, endtime = ?3 WHERE id = ?1", id,
                        rest.front().starttime, rest.front().endtime);
      !r) {
    return fail(r.error());
  }
  for (size_t i = 1; i < rest.size(); ++i) {
    if (auto r = conn.run(
            "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES (?1, ?2, ?3, ?4)",
            bucket, rest[i].starttime, rest[i].endtime, data);
        !r) {
      return fail(r.error());
    }
  }
  return {};
}

Result<void> add_former_name(sqlite::Connection& conn, std::string_view name) {
  auto former = former_device_names(conn);
  if (!former) return fail(former.error());
  if (std::ranges::none_of(*former, [&](const std::string& n) { return n == name; })) {
    former->emplace_back(name);
  }
  return set_setting(conn, kFormerDeviceNamesKey, nlohmann::json(*former).dump());
}

}  // namespace

Result<std::vector<std::string>> former_device_names(sqlite::Connection& conn) {
  auto stored = get_setting(conn, kFormerDeviceNamesKey);
  if (!stored) return fail(stored.error());
  std::vector<std::string> names;
  if (!*stored) return names;
  auto list = nlohmann::json::parse(**stored, nullptr, /*allow_exceptions=*/false);
  if (!list.is_array()) return names;
  for (const auto& name : list) {
    if (name.is_string()) names.push_back(name.get<std::string>());
  }
  return names;
}

Result<void> rename_own_device(sqlite::Connection& conn, std::string_view name,
                               const KeptUnderOldName& kept) {
  if (!util::is_safe_device_name(name)) {
    return fail_other(fmt::format("\"{}\" cannot name a device", name));
  }
  auto current = own_device_name(conn);
  if (!current) return fail(current.error());
  if (util::same_device_name(*current, name)) return {};
  auto buckets = list_buckets(conn);
  if (!buckets) return fail(buckets.error());
  for (const Bucket& bucket : *buckets) {
    auto device = device_of_bucket(bucket.id, bucket.type);
    if (device && util::same_folder_name(*device, name)) {
      return fail_other(fmt::format("the records of a device named \"{}\" are here already", name));
    }
  }
  auto moved = [&]() -> Result<void> {
    for (const Bucket& bucket : *buckets) {
      if (device_of_bucket(bucket.id, bucket.type) != *current) continue;
      // A bucket with a device part is of one of the collector's types.
      const auto kind = kind_of_type(bucket.type);
      if (!kind) continue;
      const std::string id = collector_bucket_id(*kind, name);
      if (auto r = conn.run("INSERT INTO buckets (id, type, created) VALUES (?1, ?2, ?3)", id,
                            bucket.type, bucket.created);
          !r) {
        return fail(r.error());
      }
      if (auto r = conn.run("UPDATE events SET bucket_id = ?1 WHERE bucket_id = ?2", id, bucket.id);
          !r) {
        return fail(r.error());
      }
      if (auto r = conn.run("DELETE FROM buckets WHERE id = ?1", bucket.id); !r) {
        return fail(r.error());
      }
      for (const auto& [event, spans] : kept) {
        auto in_bucket =
            conn.query("SELECT 1 FROM events WHERE id = ?1 AND bucket_id = ?2", event, id);
        if (!in_bucket) return fail(in_bucket.error());
        auto found = in_bucket->step();
        if (!found) return fail(found.error());
        if (!*found) continue;
        // The old bucket is there again for what stays under the old name.
        if (auto r =
                conn.run("INSERT OR IGNORE INTO buckets (id, type, created) VALUES (?1, ?2, ?3)",
                         bucket.id, bucket.type, bucket.created);
            !r) {
          return fail(r.error());
        }
        if (auto r = keep_under_old_name(conn, event, spans, bucket.id); !r) return r;
      }
    }
    if (auto r = add_former_name(conn, *current); !r) return r;
    return set_setting(conn, kOwnDeviceKey, name);
  }();
  if (!moved) return moved;
  ++renames;
  return {};
}

}  // namespace km::storage
