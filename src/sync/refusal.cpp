#include "sync/refusal.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "sync/folder.h"
#include "util/device.h"
#include "util/time.h"

namespace km::sync {

std::optional<Result<SyncOutcome>> refuse_to_write(app::Db& db, const std::string& folder,
                                                   const OwnPublishing& own, int64_t now_secs,
                                                   FolderPresence& presence,
                                                   std::optional<std::string>& rename_to) {
  presence = folder_presence(folder, own.device);
  if (presence == FolderPresence::Unmarked) {
    warn_unmarked(folder);
    return Result<SyncOutcome>(SyncOutcome::FolderMissing);
  }
  auto state = own_folder_state(folder, own);
  if (!state) return Result<SyncOutcome>(fail(state.error()));
  if (*state == OwnFolderState::Writable) return std::nullopt;
  auto offer = watch_refusal(db, folder, own, now_secs);
  if (!offer) return Result<SyncOutcome>(fail(offer.error()));
  const std::string host = util::device_name();
  // Only on what this device saw: a restored copy on a computer named anew is not renamed by the
  // word of an installation that may be gone.
  if ((*state == OwnFolderState::OtherInstallation || offer->seen_writing) &&
      !util::same_folder_name(host, own.device) && free_in_folder(folder, host)) {
    rename_to = host;
  }
  return Result<SyncOutcome>(fail(own_folder_refusal(*state, own.device)));
}

Result<FolderOffer> folder_offer(app::Db& db, const PassSettings& pass, int64_t now_secs) {
  auto state = own_folder_state(pass.folder, pass.own);
  if (!state) return fail(state.error());
  if (*state == OwnFolderState::Writable) return FolderOffer{};
  return watch_refusal(db, pass.folder, pass.own, now_secs);
}

Result<nlohmann::ordered_json> get_sync_take_back_offer(app::Db& db, const util::Clock& clock) {
  nlohmann::ordered_json result = {{"offer", "none"},      {"device", nullptr},
                                   {"name", nullptr},      {"lastWrote", nullptr},
                                   {"recommend", nullptr}, {"quietSecs", nullptr}};
  MutexLock one_pass(pass_mutex);
  auto pass = folder_to_look_at(db);
  if (!pass) return fail(pass.error());
  if (!*pass) return result;
  auto offer = folder_offer(db, **pass, clock.now_secs());
  if (!offer) return fail(offer.error());
  if (!offer->refused) return result;
  result["offer"] = "choose";
  result["device"] = (*pass)->own.device;
  auto name = free_device_name(db, (*pass)->folder, (*pass)->own);
  if (!name) return fail(name.error());
  if (*name) result["name"] = **name;
  if (offer->last_wrote) result["lastWrote"] = util::rfc3339_from_secs(*offer->last_wrote);
  result["recommend"] = offer->live ? "newName" : "takeBack";
  result["quietSecs"] = offer->quiet_secs;
  return result;
}

}  // namespace km::sync
