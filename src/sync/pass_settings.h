// What the pass and the commands that act on this device's folder start from: the lock that
// lets one of them run at a time, and the settings a pass reads first (whether and where to
// sync, the start of the day, this device's publishing).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/db.h"
#include "sync/own_folder.h"
#include "sync/pass.h"
#include "util/app_error.h"
#include "util/mutex.h"

namespace km::sync {

// One sync pass (or take-back, or rename) at a time in the whole process.
extern Mutex pass_mutex;

// The last logical day whose document a pass published completely (once the day was over), so
// that the next successful pass publishes every day since: the last minutes before a weekend, or
// whole days while the folder could not be reached, would otherwise never reach the others.
inline constexpr std::string_view kPublishedThroughKey = "sync_published_through";

struct PassSettings {
  std::string folder;
  std::string start_of_day;
  OwnPublishing own;  // this device's name (its own folder), token and last pass
};

// Whether and where to sync: the outcome when the pass does nothing, else its settings.
Result<std::variant<SyncOutcome, PassSettings>> read_pass_settings(app::Db& db);

// Whether the pass's folder is one to look at: an absolute path that is there, marked or
// adoptable.
bool is_folder_to_look_at(const PassSettings& pass);

// The pass's settings when there is a folder to look at; none otherwise.
Result<std::optional<PassSettings>> folder_to_look_at(app::Db& db);

// Logs that the folder is not the sync folder (no marker).
void warn_unmarked(const std::string& folder);

}  // namespace km::sync
