#include "storage/own_device.h"

#include <fmt/format.h>

#include <atomic>

#include "storage/bucket_ids.h"
#include "storage/bucket_repo.h"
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

Result<void> rename_own_device(sqlite::Connection& conn, std::string_view name) {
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
    if (device && util::same_device_name(*device, name)) {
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
    }
    return set_setting(conn, kOwnDeviceKey, name);
  }();
  if (!moved) return moved;
  ++renames;
  return {};
}

}  // namespace km::storage
