#include "sync/pass.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

#include "storage/dirty_days.h"
#include "storage/range_purge.h"
#include "storage/read_cache.h"
#include "storage/settings_repo.h"
#include "sync/day_doc.h"
#include "sync/folder.h"
#include "sync/moved_days.h"
#include "sync/own_folder.h"
#include "sync/pass_settings.h"
#include "sync/peer_import.h"
#include "sync/refusal.h"
#include "sync/rename.h"
#include "sync/rules_doc.h"
#include "util/device.h"
#include "util/log.h"
#include "util/mutex.h"
#include "util/time.h"

namespace km::sync {
namespace {

constexpr const char* kPassLogTarget = "kestrowmark_lib::sync::scheduler";

// What earlier passes of this process saw, per database file and sync folder, so that a pass
// with nothing new neither reads unchanged peer documents again nor rewrites documents of its
// own whose content did not change (which would also make the file-sync tool move them again).
struct PassMemory {
  std::string start_of_day;
  // Peer day documents applied (or refused for good) as they are now; valid while no data was
  // removed from the database (a purge may take imported records with it).
  FileStamps imported;
  uint64_t removals = 0;
  std::map<std::string, std::pair<uint64_t, FileStamp>> written;  // content hash, file stamp
  // What the last pass that completed every step left behind: the database's change stamp
  // after its own last write, for the day and device it published. While the stamp holds (no
  // row changed, no other connection committed), the rules and today's and yesterday's
  // documents would come out as they are, so a pass that imports and adopts nothing skips them.
  struct Settled {
    sqlite::ReadCache::Stamp stamp;
    std::string today;
    std::string device;
  };
  std::optional<Settled> settled;
};

std::map<std::string, PassMemory> pass_memories KM_GUARDED_BY(pass_mutex);

// The memory is used only while the pass holds the lock.
PassMemory& pass_memory(app::Db& db, const std::string& folder) KM_REQUIRES(pass_mutex) {
  std::string key;
  {
    auto guard = db.lock();
    key = fmt::format("{}\n{}", guard.conn().file_name(), folder);
  }
  return pass_memories[key];
}

// FNV-1a (64 bits) of a day document without its "exported_at" value, which every pass changes.
uint64_t content_hash(std::string_view text) {
  constexpr std::string_view kMember = "\"exported_at\": \"";
  size_t skip_from = text.find(kMember);
  size_t skip_to = skip_from;
  if (skip_from != std::string_view::npos) {
    skip_from += kMember.size();
    skip_to = text.find('"', skip_from);
  }
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == skip_from && skip_to != std::string_view::npos) i = skip_to;
    hash ^= static_cast<unsigned char>(text[i]);
    hash *= 1099511628211ull;
  }
  return hash;
}

// Keeps the well-formed day keys; the others are dropped (and cleared with the rest).
std::vector<std::string> usable_dirty_days(const std::vector<std::string>& days) {
  std::vector<std::string> usable;
  for (const auto& day : days) {
    if (is_day_key(day)) {
      usable.push_back(day);
    } else {
      log::warn(kPassLogTarget, fmt::format("sync: dropping malformed dirty day {:?}", day));
    }
  }
  return usable;
}

// Days published at most by one pass beyond yesterday and today, of the unpublished and of the
// dirty ones each; more take further passes, so that a pass holds a bounded number of documents
// and the lock a bounded time.
constexpr size_t kMaxCatchUpDays = 31;

// How long after a day's end its records may still be written (the collector's last heartbeat
// of the day), before a pass counts the day as complete.
constexpr int64_t kDaySettleSecs = 120;

// The latest day a pass at now_secs publishes completely.
std::string completed_day(int64_t now_secs, const std::string& start_of_day) {
  return util::prev_day(util::logical_date_of_secs(now_secs - kDaySettleSecs, start_of_day));
}

struct Publication {
  bool nothing_changed = false;   // then the rest is empty: there is nothing to write or clear
  bool more_to_publish = false;   // days before the unpublished ones the pass wrote remain
  bool more_dirty = false;        // dirty days beyond the ones the pass wrote remain
  std::string published_through;  // stored once every document is written
  std::vector<SyncFile> files;
  std::optional<RulesFile> rules;
  std::vector<std::string> dirty_read;
  uint64_t mark_count = 0;
  std::optional<sqlite::ReadCache::Stamp> stamp;  // the database's as the documents were built
};

// Whether the last complete pass published for this day and device and its documents of today
// and yesterday are still in the folder as it left them (someone may have removed or replaced
// one since: the pass then writes it again).
bool own_documents_kept(const PassMemory& memory, const std::string& folder,
                        const std::string& device, const std::string& today,
                        const std::string& yesterday) {
  if (!memory.settled || memory.settled->today != today || memory.settled->device != device) {
    return false;
  }
  for (const auto& day : {today, yesterday}) {
    const std::string path = fmt::format("{}/{}.json", device, day);
    auto known = memory.written.find(path);
    if (known == memory.written.end() ||
        stamp_of(fmt::format("{}/{}", folder, path)) != known->second.second) {
      return false;
    }
  }
  return true;
}

// The other devices' folders, one file at a time: a changed day document is read without the
// lock and applied under it before the next one is read, so a pass holds one document however
// large the history; a rules document is offered to the choice (which keeps the best one only).
// Returns the stamps of the day documents that need not be read again while they stay as they
// are: all looked at except those that failed to apply.
//
// settled_stamp, when given, is the database's stamp the last complete pass left; it follows the
// documents applied (which never touch this device's records or settings) and is dropped as soon
// as anyone else changed the database in between.
FileStamps import_peer_folders(app::Db& db, const std::string& folder, const std::string& self,
                               const std::string& start_of_day, const FileStamps& unchanged,
                               PeerRulesChoice& rules,
                               std::optional<sqlite::ReadCache::Stamp>& settled_stamp) {
  FileStamps seen;
  for (const auto& device : list_sync_folder(folder)) {
    if (util::same_device_name(device.device, self)) continue;
    for (const auto& file : device.files) {
      const std::string key = fmt::format("{}/{}", device.device, file.name);
      const bool day = file.name != kRulesFileName;
      if (day && file.stamp) {
        auto known = unchanged.find(key);
        if (known != unchanged.end() && known->second == *file.stamp) continue;
        seen[key] = *file.stamp;
      }
      if (file.refused) {
        warn_unreadable(key, *file.refused);
        continue;
      }
      auto text = read_sync_file(folder, device.device, file.name);
      if (!text) {
        warn_unreadable(key, text.error());
        continue;
      }
      if (!day) {
        rules.offer(key, *text);
        continue;
      }
      const FolderListing one = {{key, std::move(*text)}};
      auto guard = db.lock();
      if (settled_stamp) {
        auto before = sqlite::ReadCache::stamp_of(guard.conn());
        if (!before || *before != *settled_stamp) settled_stamp.reset();
      }
      if (!import_peer_docs(guard.conn(), one, self, start_of_day).empty()) seen.erase(key);
      if (settled_stamp) {
        auto after = sqlite::ReadCache::stamp_of(guard.conn());
        settled_stamp = after ? std::optional(*after) : std::nullopt;
      }
    }
  }
  return seen;
}

// Second scope: rules, and what to publish. With settled_stamp (the stamp the last complete pass
// left, carried past this pass's imports) still the database's, the local rules are as that pass
// left them, and unless a peer's rules are adopted now nothing needs building or writing.
Result<Publication> prepare(app::Db& db, PeerRulesChoice& peer_rules,
                            const std::string& start_of_day, const std::string& today,
                            const std::string& yesterday, const std::string& now, int64_t now_secs,
                            const std::optional<sqlite::ReadCache::Stamp>& settled_stamp) {
  auto guard = db.lock();
  auto& conn = guard.conn();
  bool unchanged = false;
  if (settled_stamp) {
    auto stamp = sqlite::ReadCache::stamp_of(conn);
    unchanged = stamp && *stamp == *settled_stamp;
  }
  if (!unchanged) {
    if (auto r = refresh_local_rules_hash(conn, now); !r) return fail(r.error());
  }
  auto adopted = peer_rules.adopt_if_newer(conn);
  if (!adopted) return fail(adopted.error());
  Publication out;
  if (unchanged && !*adopted) {
    if (auto stamp = sqlite::ReadCache::stamp_of(conn)) out.stamp = *stamp;
    out.nothing_changed = true;
    return out;
  }
  out.mark_count = storage::dirty_mark_count();
  auto dirty = storage::read_dirty_days(conn);
  if (!dirty) return fail(dirty.error());
  out.dirty_read = std::move(*dirty);
  // After the days moved every published day is dirty: the latest first, a bounded number a pass.
  if (out.dirty_read.size() > kMaxCatchUpDays) {
    out.dirty_read.erase(out.dirty_read.begin(),
                         out.dirty_read.end() - static_cast<std::ptrdiff_t>(kMaxCatchUpDays));
    out.more_dirty = true;
  }
  auto through = storage::get_setting(conn, kPublishedThroughKey);
  if (!through) return fail(through.error());
  std::vector<std::string> unpublished;
  if (*through) {
    unpublished = days_between(**through, yesterday, kMaxCatchUpDays + 1);
    out.more_to_publish = unpublished.size() > kMaxCatchUpDays;
    if (out.more_to_publish) unpublished.pop_back();
  }
  if (!unpublished.empty()) {
    log::info(kPassLogTarget, fmt::format("sync: publishing the days since {}, published last {}",
                                          unpublished.front(), **through));
  }
  out.published_through =
      out.more_to_publish ? unpublished.back() : completed_day(now_secs, start_of_day);
  auto files = build_export_docs(conn, start_of_day, today, yesterday, now,
                                 usable_dirty_days(out.dirty_read), unpublished);
  if (!files) return fail(files.error());
  out.files = std::move(*files);
  auto rules = build_rules_doc(conn);
  if (!rules) return fail(rules.error());
  out.rules = std::move(*rules);
  if (auto stamp = sqlite::ReadCache::stamp_of(conn)) out.stamp = *stamp;
  return out;
}

// The second scope's last step once the pass may write: its time, and the count of passes that
// wrote, which the claim carries next. The stamp stays valid only while nobody else changed the
// database since the documents were built.
Result<uint64_t> record_pass(app::Db& db, const std::string& now, const OwnPublishing& own,
                             std::optional<sqlite::ReadCache::Stamp>& stamp) {
  auto guard = db.lock();
  auto& conn = guard.conn();
  if (stamp) {
    auto before = sqlite::ReadCache::stamp_of(conn);
    if (!before || *before != *stamp) stamp.reset();
  }
  const uint64_t generation = own.generation + 1;
  if (auto r = storage::set_setting(conn, kSyncGenerationKey, std::to_string(generation)); !r) {
    return fail(r.error());
  }
  if (auto r = storage::set_setting(conn, "sync_last_run_at", now); !r) return fail(r.error());
  // The folder is this database's again: a later refusal is watched afresh.
  if (auto r = storage::set_setting(conn, kSyncRefusalKey, ""); !r) return fail(r.error());
  if (stamp) {
    auto after = sqlite::ReadCache::stamp_of(conn);
    stamp = after ? std::optional(*after) : std::nullopt;
  }
  return generation;
}

}  // namespace

// GCC 12 warns that the stamp may be read unset once import_peer_folders is inlined here (it is
// read only when set); a false alarm that depends on how much it inlines.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace {

// One pass; may_rename lets a folder held by another installation rename this device to the
// host name (once) and pass again.
Result<SyncOutcome> run_pass(app::Db& db, const util::Clock& clock, bool may_rename)
    KM_REQUIRES(pass_mutex) {
  auto settings = read_pass_settings(db);
  if (!settings) return fail(settings.error());
  if (auto* outcome = std::get_if<SyncOutcome>(&*settings)) return *outcome;
  const auto& [folder, start_of_day, own] = std::get<PassSettings>(*settings);
  const std::string& device = own.device;

  if (!folder.starts_with('/')) {
    return fail_other(fmt::format("the sync folder must be an absolute path: {}", folder));
  }
  const int64_t now_secs = clock.now_secs();
  const std::string today = util::logical_date_of_secs(now_secs, start_of_day);
  const std::string yesterday = util::prev_day(today);
  const std::string now = util::rfc3339_from_secs(now_secs);

  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) {
    log::warn(kPassLogTarget, fmt::format("sync: folder not found, skipping: {}", folder));
    return SyncOutcome::FolderMissing;
  }
  // An unmounted share leaves its empty mount point: nothing there is the sync folder's.
  if (folder_presence(folder, device) == FolderPresence::Unmarked) {
    warn_unmarked(folder);
    return SyncOutcome::FolderMissing;
  }
  // Marks change the database, so a pass that marks builds its documents whatever it remembers.
  if (auto marked = mark_moved_days(db, folder, device, start_of_day, today); !marked) {
    return fail(marked.error());
  }
  PassMemory& memory = pass_memory(db, folder);
  if (memory.start_of_day != start_of_day) {
    memory = PassMemory{start_of_day, {}, 0, {}, {}};
  }
  const uint64_t removals = storage::data_removal_count();
  if (memory.removals != removals) {
    memory.imported.clear();
    memory.removals = removals;
  }
  std::optional<sqlite::ReadCache::Stamp> settled_stamp;
  if (own_documents_kept(memory, folder, device, today, yesterday)) {
    settled_stamp = memory.settled->stamp;
  }
  PeerRulesChoice peer_rules{device, now};
  FileStamps stamps = import_peer_folders(db, folder, device, start_of_day, memory.imported,
                                          peer_rules, settled_stamp);
  // Data removed while the documents were applied may have taken some of them with it.
  if (storage::data_removal_count() == removals) {
    for (auto& [key, stamp] : stamps) memory.imported[key] = stamp;
  } else {
    memory.imported.clear();
  }

  auto publication =
      prepare(db, peer_rules, start_of_day, today, yesterday, now, now_secs, settled_stamp);
  if (!publication) return fail(publication.error());
  // Settled again only once every step below has completed.
  if (!publication->nothing_changed) memory.settled.reset();

  // Imports came first, so a folder this device may only read still brings the peers' days in.
  FolderPresence presence = FolderPresence::Unmarked;
  std::optional<std::string> rename_to;
  if (auto refused = refuse_to_write(db, folder, own, now_secs, presence, rename_to)) {
    if (!rename_to || !may_rename) return std::move(*refused);
    // The host name may be a peer's whose records are here: then the refusal stands.
    if (auto renamed = go_on_under(db, folder, own, start_of_day, *rename_to); !renamed) {
      log::warn(kPassLogTarget, fmt::format("sync: this device cannot go on as \"{}\": {}",
                                            *rename_to, app_error_message(renamed.error())));
      return std::move(*refused);
    }
    return run_pass(db, clock, false);
  }
  auto generation = record_pass(db, now, own, publication->stamp);
  if (!generation) return fail(generation.error());
  if (presence == FolderPresence::Adoptable) {
    if (auto written = write_marker(folder); !written) return fail(written.error());
  }
  // The claim is this pass's sign of life, also when it has nothing new to write: another
  // installation of this name then sees that this one runs.
  if (auto written = write_claim(folder, device,
                                 FolderClaim{own.token, *generation, now_secs, own.interval_secs});
      !written) {
    return fail(written.error());
  }
  // Only this device writes here, so a temporary left long ago is a dead writer's.
  remove_abandoned_temporaries(folder, device, now_secs);
  if (publication->nothing_changed) {
    if (publication->stamp) {
      memory.settled->stamp = *publication->stamp;
    } else {
      memory.settled.reset();
    }
    return SyncOutcome::Ran;
  }

  for (const auto& [path, text] : publication->files) {
    // The share may go while the pass writes: what is left is not written into its mount point.
    if (!has_marker(folder)) {
      warn_unmarked(folder);
      return SyncOutcome::FolderMissing;
    }
    const uint64_t hash = content_hash(text);
    const std::string target = fmt::format("{}/{}", folder, path);
    auto known = memory.written.find(path);
    if (known != memory.written.end() && known->second.first == hash &&
        stamp_of(target) == known->second.second) {
      continue;
    }
    memory.written.erase(path);
    if (auto written = write_sync_file(folder, path, text); !written) return fail(written.error());
    if (auto stamp = stamp_of(target)) memory.written[path] = {hash, *stamp};
  }
  if (publication->rules) {
    const auto& rules = *publication->rules;
    if (!has_marker(folder)) {
      warn_unmarked(folder);
      return SyncOutcome::FolderMissing;
    }
    if (auto written = write_sync_file(folder, rules.relative_path, rules.text); !written) {
      return fail(written.error());
    }
  }

  auto guard = db.lock();
  // A change made by someone else between the build and here may be missing from the documents:
  // the next pass must not take this one's state as settled.
  auto before_clearing = sqlite::ReadCache::stamp_of(guard.conn());
  const bool quiet =
      publication->stamp && before_clearing && *before_clearing == *publication->stamp;
  if (auto cleared = storage::clear_dirty_days_marked_before(guard.conn(), publication->dirty_read,
                                                             publication->mark_count);
      !cleared) {
    return fail(cleared.error());
  }
  if (publication->rules) {
    if (auto stored = store_sync_rules_hash(guard.conn(), publication->rules->hash); !stored) {
      return fail(stored.error());
    }
  }
  if (auto stored =
          storage::set_setting(guard.conn(), kPublishedThroughKey, publication->published_through);
      !stored) {
    return fail(stored.error());
  }
  // The days still to publish are for the next pass, however quiet this one was.
  if (quiet && !publication->more_to_publish && !publication->more_dirty) {
    if (auto stamp = sqlite::ReadCache::stamp_of(guard.conn())) {
      memory.settled = PassMemory::Settled{*stamp, today, device};
    }
  }
  return SyncOutcome::Ran;
}

}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

Result<SyncOutcome> run_sync(app::Db& db, const util::Clock& clock) {
  MutexLock one_pass(pass_mutex);
  return run_pass(db, clock, true);
}

nlohmann::ordered_json sync_run_result(SyncOutcome outcome) {
  nlohmann::ordered_json result = nlohmann::ordered_json::object();
  result["ran"] = outcome == SyncOutcome::Ran;
  switch (outcome) {
    case SyncOutcome::Ran:
      result["reason"] = nullptr;
      break;
    case SyncOutcome::Disabled:
      result["reason"] = "disabled";
      break;
    case SyncOutcome::NoFolder:
      result["reason"] = "noFolder";
      break;
    case SyncOutcome::FolderMissing:
      result["reason"] = "folderMissing";
      break;
  }
  return result;
}

Result<nlohmann::ordered_json> run_sync_now(app::Db& db) {
  auto outcome = run_sync(db);
  if (!outcome) return fail(outcome.error());
  return sync_run_result(*outcome);
}

}  // namespace km::sync
