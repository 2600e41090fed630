#include "sync/rename.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "storage/event_repo.h"
#include "storage/own_device.h"
#include "storage/settings_repo.h"
#include "sync/folder.h"
#include "sync/pass.h"
#include "sync/refusal.h"
#include "util/device.h"
#include "util/log.h"
#include "util/time.h"

namespace km::sync {
namespace {

// The day before this device's records were last published (by this database's last writing
// pass), or before its first record when it never published: what a device that begins anew
// under another name publishes from. None without records.
Result<std::optional<std::string>> first_unpublished_day(sqlite::Connection& conn,
                                                         const OwnPublishing& own,
                                                         const std::string& start_of_day) {
  std::optional<int64_t> from = own.last_run_at;
  if (!from) {
    auto buckets = storage::own_bucket_ids(conn);
    if (!buckets) return fail(buckets.error());
    auto first = storage::first_event_start(conn, *buckets);
    if (!first) return fail(first.error());
    from = *first;
  }
  if (!from) return std::optional<std::string>();
  std::string day = util::prev_day(util::logical_date_of_secs(*from, start_of_day));
  // A catch-up still under way started earlier.
  auto through = storage::get_setting(conn, kPublishedThroughKey);
  if (!through) return fail(through.error());
  if (*through && is_day_key(**through) && **through < day) day = **through;
  return std::optional(std::move(day));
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
  auto guard = db.lock();
  auto& conn = guard.conn();
  auto through = first_unpublished_day(conn, own, start_of_day);
  if (!through) return fail(through.error());
  auto renamed = sqlite::in_transaction(conn, [&]() -> Result<void> {
    if (auto r = storage::rename_own_device(conn, name); !r) return r;
    for (const auto& [key, value] :
         {std::pair<std::string_view, std::string>{storage::kOwnDeviceTokenKey, ""},
          {kSyncGenerationKey, "0"},
          {kSyncRefusalKey, ""},
          {"sync_rules_hash", ""}}) {
      if (auto r = storage::set_setting(conn, key, value); !r) return r;
    }
    if (*through) return storage::set_setting(conn, kPublishedThroughKey, **through);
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
