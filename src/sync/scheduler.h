// The sync pass: import the other devices' day documents, note and merge rule changes, publish
// this device's documents, and clear the dirty days that were published; and the task that runs
// a pass on the "sync_interval" setting.
//
// One pass runs at a time (a second caller waits for the first). The Db lock is held only
// around database work, never while the folder is read or written.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "app/app.h"
#include "app/db.h"
#include "runtime/task.h"
#include "util/app_error.h"
#include "util/clock.h"

namespace km::sync {

enum class SyncOutcome { Ran, Disabled, NoFolder, FolderMissing };

inline constexpr int64_t kDefaultSyncIntervalSecs = 300;
inline constexpr int64_t kMinSyncIntervalSecs = 60;

// One pass; the first error ends it (what it completed stays, see the steps in the source).
Result<SyncOutcome> run_sync(app::Db& db, const util::Clock& clock = util::system_clock());

// {"ran": bool, "reason": null | "disabled" | "noFolder" | "folderMissing"}.
nlohmann::ordered_json sync_run_result(SyncOutcome outcome);

// The command body of run_sync_now.
Result<nlohmann::ordered_json> run_sync_now(app::Db& db);

// What the page offers while this device's folder holds a state the pass does not write over
// (see own_folder.h): {"offer": "none" | "checking" | "takeBack" | "newName", "device": the kept
// name or null, "name": a free name to go on under (with "newName") or null}; "none" without
// sync or a folder.
Result<nlohmann::ordered_json> get_sync_take_back_offer(
    app::Db& db, const util::Clock& clock = util::system_clock());

// This device goes on under the name when another installation writes into its folder: its
// records move to the buckets of the name, which it then publishes from where it stopped; then
// a pass runs ({"ran", "reason"}).
Result<nlohmann::ordered_json> go_on_under_sync_name(
    app::Db& db, std::string_view name, const util::Clock& clock = util::system_clock());

// Emitted (payload null) after each pass of the interval task.
inline constexpr const char* kSyncPassDoneEvent = "sync-pass-done";

// Takes this device's documents back from its folder into the database (take_back_own_documents)
// and then runs a pass; refused while another installation may write there: {"ran", "reason" as
// run_sync_now gives them, "documents": the days whose missing records came back, "keptDays": the
// days changed here left as they are, "rules": whether this device's rules came back}.
Result<nlohmann::ordered_json> take_back_sync_documents(
    app::Db& db, const util::Clock& clock = util::system_clock());

// The "sync_interval" rule: an integer text, absent or unreadable = 300, at least 60.
int64_t sync_interval_of(const std::optional<std::string>& stored);

// The running interval task, as managed state: stopped and waited for when dropped.
class SyncTask {
 public:
  explicit SyncTask(runtime::TaskHandle handle) : handle_(std::move(handle)) {}
  ~SyncTask();
  SyncTask(const SyncTask&) = delete;
  SyncTask& operator=(const SyncTask&) = delete;

 private:
  runtime::TaskHandle handle_;
};

// Runs a pass now and then every "sync_interval" seconds (read before each wait); failures are
// logged. A pass with sync switched off does nothing. The task is one of the application's.
// After each pass it keeps in AppState whether the pass refused to write this device's folder
// (refusal_changed is called when that changed) and emits kSyncPassDoneEvent, unless sync is
// off and nothing changed.
Result<std::shared_ptr<SyncTask>> start_sync_task(const app::App& app, std::shared_ptr<app::Db> db,
                                                  std::function<void()> refusal_changed = {});

}  // namespace km::sync
