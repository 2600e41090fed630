// Going on under another name: this device's records move to the buckets of a name of its own
// in the sync folder, which it then publishes from where it stopped.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "app/db.h"
#include "sync/own_folder.h"
#include "sync/pass_settings.h"
#include "util/app_error.h"
#include "util/clock.h"

namespace km::sync {

// This device goes on under the name: its records move to the name's buckets, it is a new
// installation to the folder (a token of its own, no passes counted), and everything it holds
// since it last published, and its rules, are published anew under the name. The caller holds
// the pass.
Result<void> go_on_under(app::Db& db, const std::string& folder, const OwnPublishing& own,
                         const std::string& start_of_day, const std::string& name)
    KM_REQUIRES(pass_mutex);

// The command body: this device goes on under the name when another installation writes into
// its folder, then a pass runs ({"ran", "reason"}).
Result<nlohmann::ordered_json> go_on_under_sync_name(
    app::Db& db, std::string_view name, const util::Clock& clock = util::system_clock());

}  // namespace km::sync
