// The task that runs a sync pass on the "sync_interval" setting, and tells whether the passes
// stopped publishing this device's records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/app_state.h"
#include "app/db.h"
#include "runtime/task.h"
#include "util/app_error.h"

namespace km::sync {

// Emitted (payload null) after each pass of the interval task.
inline constexpr const char* kSyncPassDoneEvent = "sync-pass-done";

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

// What the interval task works with. The application (events, task group) is not owned: it
// outlives the task, which the end of the program joins.
struct SyncTaskDeps {
  const app::App* app = nullptr;
  std::shared_ptr<app::Db> db;
  // Where the task keeps whether the passes refuse to write this device's folder; none keeps it
  // nowhere.
  std::shared_ptr<app::AppState> recording;
  // Called on the task's thread, holding no lock, when that changed.
  std::function<void()> refusal_changed;
};

// Runs a pass now and then every "sync_interval" seconds (read before each wait); failures are
// logged. A pass with sync switched off does nothing. The task is one of the application's.
// After each pass it keeps in the AppState whether the pass refused to write this device's
// folder (refusal_changed is called when that changed) and emits kSyncPassDoneEvent, unless
// sync is off and nothing changed.
Result<std::shared_ptr<SyncTask>> start_sync_task(SyncTaskDeps deps);

}  // namespace km::sync
