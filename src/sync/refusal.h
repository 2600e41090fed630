// The refusal watch: whether a pass may write this device's folder in the sync folder, and what
// the page offers while it may not (see own_folder.h).
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "app/db.h"
#include "sync/folder.h"
#include "sync/own_folder.h"
#include "sync/pass.h"
#include "sync/pass_settings.h"
#include "util/app_error.h"
#include "util/clock.h"

namespace km::sync {

// Just before the writes, without the lock: the folder is still the one sync was set up in (the
// share may have gone since the pass began), and no pass this database did not make wrote into
// this device's folder last. None when the pass may write; the outcome or the error otherwise.
//
// When another installation holds the folder and the host name is no longer the kept name (the
// user gave one of the two computers another name), rename_to gets the host name to go on under.
std::optional<Result<SyncOutcome>> refuse_to_write(app::Db& db, const std::string& folder,
                                                   const OwnPublishing& own, int64_t now_secs,
                                                   FolderPresence& presence,
                                                   std::optional<std::string>& rename_to);

// What to offer for the pass's folder now; not refused when the pass writes there.
Result<FolderOffer> folder_offer(app::Db& db, const PassSettings& pass, int64_t now_secs);

// What the page offers while this device's folder holds a state the pass does not write over
// (see own_folder.h): {"offer": "none" | "choose", "device": the kept name, "name": a free name
// to go on under or null when there is none, "lastWrote": when the installation holding the
// folder last wrote there (RFC 3339, its clock) or null, "recommend": "takeBack" | "newName",
// "quietSecs": how long it writes nothing before it is taken as gone}; "none" (the other members
// null) without sync or a folder, or while the pass writes there.
Result<nlohmann::ordered_json> get_sync_take_back_offer(
    app::Db& db, const util::Clock& clock = util::system_clock());

}  // namespace km::sync
