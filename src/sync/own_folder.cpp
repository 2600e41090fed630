#include "sync/own_folder.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>

#include "storage/bucket_ids.h"
#include "storage/bucket_repo.h"
#include "storage/deletion_log.h"
#include "storage/own_device.h"
#include "storage/settings_repo.h"
#include "sync/day_doc.h"
#include "sync/folder.h"
#include "sync/peer_import.h"
#include "sync/rules_doc.h"
#include "sync/sync_settings.h"
#include "util/device.h"
#include "util/log.h"
#include "util/saturating.h"
#include "util/time.h"

namespace km::sync {
namespace {

constexpr const char* kOwnFolderLogTarget = "kestrowmark_lib::sync::scheduler";

// This device's entry in the listing: its folder may be listed in another Unicode form.
const DeviceFolder* own_entry(const std::vector<DeviceFolder>& listing, std::string_view device) {
  for (const auto& entry : listing) {
    if (util::same_device_name(entry.device, device)) return &entry;
  }
  return nullptr;
}

bool is_day_file(const SyncFolderFile& file) {
  return file.name != kRulesFileName && !file.refused;
}

// One of this device's day documents as the folder holds it, when it reads and belongs there.
std::optional<SyncDoc> read_own_doc(std::string_view folder, const DeviceFolder& entry,
                                    const SyncFolderFile& file, std::string_view device) {
  const std::string key = fmt::format("{}/{}", entry.device, file.name);
  auto text = read_sync_file(folder, entry.device, file.name);
  if (!text) {
    warn_unreadable(key, text.error());
    return std::nullopt;
  }
  auto doc = parse_sync_doc(*text);
  if (!doc) {
    log::warn(kOwnFolderLogTarget,
              fmt::format("sync: skipping {}: {}", key, app_error_message(doc.error())));
    return std::nullopt;
  }
  if (doc->device != device || doc->date + ".json" != file.name) {
    log::warn(kOwnFolderLogTarget, fmt::format("sync: skipping misplaced document {}", key));
    return std::nullopt;
  }
  return std::move(*doc);
}

// Exported after the database's last pass (every document counts when it made none).
bool exported_after(const SyncDoc& doc, const std::optional<int64_t>& last_run_at) {
  auto exported = util::parse_rfc3339_secs(doc.exported_at);
  if (!exported) return false;
  return !last_run_at || *exported > *last_run_at;
}

// This device's rules document, adopted list by list when newer than the local one, as a peer's
// is. Local changes not yet noted are noted first, so that they count as the newer ones.
Result<bool> adopt_own_rules(app::Db& db, std::string_view folder, const DeviceFolder& entry,
                             std::string_view now) {
  const auto file = std::ranges::find(entry.files, kRulesFileName, &SyncFolderFile::name);
  if (file == entry.files.end() || file->refused) return false;
  const std::string key = fmt::format("{}/{}", entry.device, kRulesFileName);
  auto text = read_sync_file(folder, entry.device, kRulesFileName);
  if (!text) {
    warn_unreadable(key, text.error());
    return false;
  }
  // No folder is passed over: this device's own is the one offered.
  PeerRulesChoice choice{std::string(), std::string(now)};
  choice.offer(key, *text);
  auto guard = db.lock();
  if (auto noted = refresh_local_rules_hash(guard.conn(), now); !noted) return fail(noted.error());
  auto held = storage::get_setting(guard.conn(), "exclude_rules");
  if (!held) return fail(held.error());
  auto adopted = choice.adopt_if_newer(guard.conn());
  if (!adopted) return fail(adopted.error());
  // Whichever list is newer, no exclusion rule of either is dropped by the recovery.
  auto doc = parse_rules_doc(*text);
  if (!doc) return *adopted;
  auto kept = keep_every_exclusion_rule(guard.conn(), *doc, held->value_or("[]"));
  if (!kept) return fail(kept.error());
  return *adopted || *kept;
}

// This device's newest day document in the folder, when it reads and belongs there.
std::optional<SyncDoc> newest_own_doc(std::string_view folder, std::string_view device) {
  const auto listing = list_sync_folder(folder);
  const DeviceFolder* entry = own_entry(listing, device);
  if (entry == nullptr) return std::nullopt;
  const SyncFolderFile* newest = nullptr;
  for (const auto& file : entry->files) {
    if (is_day_file(file) && (newest == nullptr || file.name > newest->name)) newest = &file;
  }
  if (newest == nullptr) return std::nullopt;
  return read_own_doc(folder, *entry, *newest, device);
}

}  // namespace

Result<OwnPublishing> read_own_publishing(sqlite::Connection& conn) {
  OwnPublishing own;
  auto device = storage::own_device_name(conn);
  if (!device) return fail(device.error());
  own.device = std::move(*device);
  auto token = storage::own_device_token(conn);
  if (!token) return fail(token.error());
  own.token = std::move(*token);
  auto generation = storage::get_setting(conn, kSyncGenerationKey);
  if (!generation) return fail(generation.error());
  if (*generation) own.generation = std::strtoull((*generation)->c_str(), nullptr, 10);
  auto last_run = storage::get_setting(conn, "sync_last_run_at");
  if (!last_run) return fail(last_run.error());
  if (*last_run) {
    if (auto secs = util::parse_rfc3339_secs(**last_run)) own.last_run_at = *secs;
  }
  auto interval = storage::get_setting(conn, "sync_interval");
  if (!interval) return fail(interval.error());
  own.interval_secs = sync_interval_of(*interval);
  return own;
}

Result<OwnFolderState> own_folder_state(std::string_view folder, const OwnPublishing& own) {
  auto claim = read_claim(folder, own.device);
  if (!claim) return fail(claim.error());
  if (*claim && (*claim)->token != own.token) return OwnFolderState::OtherInstallation;
  if (*claim && (*claim)->generation) {
    return *(*claim)->generation > own.generation ? OwnFolderState::Later
                                                  : OwnFolderState::Writable;
  }
  // Nothing counted: the newest day document tells whether a pass of this database wrote it.
  auto doc = newest_own_doc(folder, own.device);
  return doc && exported_after(*doc, own.last_run_at) ? OwnFolderState::Later
                                                      : OwnFolderState::Writable;
}

int64_t quiet_secs_of(int64_t interval_secs) {
  return util::saturating_add(util::saturating_mul(interval_secs, 2), kRefusalQuietSecs);
}

Result<FolderOffer> watch_refusal(app::Db& db, std::string_view folder, const OwnPublishing& own,
                                  int64_t now_secs) {
  auto claim = read_claim(folder, own.device);
  if (!claim) return fail(claim.error());
  FolderOffer offer;
  offer.refused = true;
  // What a writing pass changes: the claim (its count and the time of its pass), or for a writer
  // that counts nothing its newest document.
  std::string seen = *claim ? claim_text(**claim) : std::string();
  if (*claim) {
    offer.last_wrote = (*claim)->passed_at;
    offer.quiet_secs = quiet_secs_of((*claim)->interval_secs.value_or(own.interval_secs));
  } else {
    offer.quiet_secs = quiet_secs_of(own.interval_secs);
  }
  if (!*claim || !(*claim)->generation || !(*claim)->passed_at) {
    if (auto doc = newest_own_doc(folder, own.device)) {
      if (!*claim || !(*claim)->generation)
        seen += fmt::format("{} {}", doc->date, doc->exported_at);
      if (!offer.last_wrote) {
        if (auto exported = util::parse_rfc3339_secs(doc->exported_at))
          offer.last_wrote = *exported;
      }
    }
  }
  auto guard = db.lock();
  auto stored = storage::get_setting(guard.conn(), kSyncRefusalKey);
  if (!stored) return fail(stored.error());
  nlohmann::json noted = nlohmann::json::object();
  if (*stored) {
    noted = nlohmann::json::parse(**stored, nullptr, /*allow_exceptions=*/false);
    if (!noted.is_object() || !noted.value("since", nlohmann::json()).is_number_integer()) {
      noted = nlohmann::json::object();
    }
  }
  const nlohmann::json before = noted;
  if (noted.empty()) {
    noted = {{"since", now_secs}, {"seen", seen}};
  } else if (noted.value("seen", std::string()) != seen) {
    noted["seen"] = seen;
    noted["changed"] = now_secs;
  } else if (noted.value("live", false) && !noted.contains("changed")) {
    // An earlier version kept "live" for good; it saw a change, but not when.
    noted["changed"] = now_secs;
  }
  noted.erase("live");
  if (noted != before) {
    if (auto r = storage::set_setting(guard.conn(), kSyncRefusalKey, noted.dump()); !r) {
      return fail(r.error());
    }
  }
  const auto changed = noted.value("changed", nlohmann::json());
  if (changed.is_number_integer()) {
    offer.seen_writing = now_secs - changed.get<int64_t>() < offer.quiet_secs;
    offer.live = offer.seen_writing;
  } else if (now_secs - noted["since"].get<int64_t>() < offer.quiet_secs) {
    // Not watched long enough to know: it may be running unless it says it wrote long ago.
    offer.live =
        !offer.last_wrote || now_secs - *offer.last_wrote < offer.quiet_secs + kClockAllowanceSecs;
  }
  return offer;
}

namespace {

// Whether the name is free among the folder's device folders as listed.
bool free_in_listing(std::span<const DeviceFolder> listing, std::string_view name) {
  if (!util::is_safe_device_name(name)) return false;
  return std::ranges::none_of(listing, [&](const DeviceFolder& entry) {
    return util::same_folder_name(entry.device, name);
  });
}

}  // namespace

bool free_in_folder(std::string_view folder, std::string_view name) {
  return free_in_listing(list_sync_folder(folder), name);
}

Result<std::optional<std::string>> free_device_name(app::Db& db, std::string_view folder,
                                                    const OwnPublishing& own) {
  std::vector<std::string> held;
  {
    auto guard = db.lock();
    auto buckets = storage::list_buckets(guard.conn());
    if (!buckets) return fail(buckets.error());
    for (const auto& bucket : *buckets) {
      if (auto device = storage::device_of_bucket(bucket.id, bucket.type)) {
        held.push_back(std::move(*device));
      }
    }
  }
  // Listed once for all the candidates.
  const std::vector<DeviceFolder> listing = list_sync_folder(folder);
  const auto usable = [&](const std::string& name) {
    return !util::same_folder_name(name, own.device) && free_in_listing(listing, name) &&
           std::ranges::none_of(
               held, [&](const std::string& d) { return util::same_folder_name(d, name); });
  };
  if (std::string host = util::device_name(); usable(host)) return std::optional(host);
  for (int n = 2; n <= 99; ++n) {
    std::string name = fmt::format("{}-{}", own.device, n);
    if (usable(name)) return std::optional(name);
  }
  return std::optional<std::string>();
}

AppError own_folder_refusal(OwnFolderState state, std::string_view device) {
  if (state == OwnFolderState::OtherInstallation) {
    return AppError::other(fmt::format(
        "the folder \"{}\" in the sync folder belongs to another computer of the same name or to "
        "this computer before it was set up again ({} names another installation), so this "
        "device's documents are not written over its; Settings, General offers to take its "
        "records back (this computer, restored or reinstalled) or to go on under a name of its "
        "own (another computer; renaming the computer does that too)",
        device, fmt::format("{}/{}", device, kOwnerFileName)));
  }
  return AppError::other(fmt::format(
      "the folder \"{}\" in the sync folder holds a later state of this device than this database "
      "has published (the database was restored from a backup or copied, or another computer "
      "runs a copy of it), so this device's documents are not written over it; Settings, General "
      "offers to take its records back (this computer, restored or reinstalled) or to go on "
      "under a name of its own (another computer)",
      device));
}

Result<TakeBack> take_back_own_documents(app::Db& db, std::string_view folder,
                                         std::string_view start_of_day, std::string_view now) {
  OwnPublishing own;
  {
    auto guard = db.lock();
    auto read = read_own_publishing(guard.conn());
    if (!read) return fail(read.error());
    own = std::move(*read);
  }
  auto claim = read_claim(folder, own.device);
  if (!claim) return fail(claim.error());
  const bool adopting = folder_presence(folder, own.device) == FolderPresence::Adoptable;

  TakeBack took;
  const auto listing = list_sync_folder(folder);
  const DeviceFolder* entry = own_entry(listing, own.device);
  // This device's day documents exported after the database's last pass, one at a time (a
  // history of years is not held whole).
  const auto each_later_doc = [&](const std::function<Result<void>(const SyncDoc&)>& use) {
    if (entry == nullptr) return Result<void>();
    for (const auto& file : entry->files) {
      if (!is_day_file(file)) continue;
      auto doc = read_own_doc(folder, *entry, file, own.device);
      if (!doc || !exported_after(*doc, own.last_run_at)) continue;
      if (auto used = use(*doc); !used) return used;
    }
    return Result<void>();
  };
  std::vector<storage::Deletion> deletions;
  auto gathered = each_later_doc([&](const SyncDoc& doc) {
    deletions.insert(deletions.end(), doc.deletions.begin(), doc.deletions.end());
    return Result<void>();
  });
  if (!gathered) return fail(gathered.error());
  {
    // What was deleted after the database's state (carried by the later documents) is now known
    // here too, and is published with this device's documents from now on.
    auto guard = db.lock();
    if (auto noted = storage::note_deletions(guard.conn(), deletions); !noted) {
      return fail(noted.error());
    }
    auto known = storage::read_deletions(guard.conn());
    if (!known) return fail(known.error());
    deletions = std::move(*known);
  }
  // Every day the folder holds later than the database: none is passed over because it changed
  // here since, or was marked for a new document after a change of zone or start of day.
  auto applied = each_later_doc([&](const SyncDoc& doc) -> Result<void> {
    auto guard = db.lock();
    auto taken = apply_own_sync_doc(guard.conn(), doc, start_of_day, deletions);
    if (!taken) return fail(taken.error());
    if (taken->added > 0) ++took.days;
    if (taken->held_back) ++took.kept_days;
    return {};
  });
  if (!applied) return fail(applied.error());
  if (entry != nullptr) {
    auto rules = adopt_own_rules(db, folder, *entry, now);
    if (!rules) return fail(rules.error());
    took.rules = *rules;
  }

  // The folder's state is now this database's: counted past both, so that the next pass writes.
  const uint64_t folder_generation = *claim ? (*claim)->generation.value_or(0) : 0;
  const uint64_t generation = std::max(folder_generation, own.generation) + 1;
  {
    auto guard = db.lock();
    if (auto stored =
            storage::set_setting(guard.conn(), kSyncGenerationKey, std::to_string(generation));
        !stored) {
      return fail(stored.error());
    }
  }
  if (adopting) {
    if (auto written = write_marker(folder); !written) return fail(written.error());
  }
  if (auto written = write_claim(folder, own.device,
                                 FolderClaim{.token = own.token, .generation = generation});
      !written) {
    return fail(written.error());
  }
  log::info(kOwnFolderLogTarget,
            fmt::format("sync: took back the missing records of {} days and {} of this device's "
                        "rules from the sync folder; what was deleted stayed out on {} days",
                        took.days, took.rules ? "some" : "none", took.kept_days));
  return took;
}

}  // namespace km::sync
