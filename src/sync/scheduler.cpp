#include "sync/scheduler.h"

#include <fmt/format.h>

#include "app/tasks.h"
#include "runtime/guarded.h"
#include "storage/settings_repo.h"
#include "sync/own_folder.h"
#include "sync/pass.h"
#include "sync/sync_settings.h"
#include "util/log.h"
#include "util/mutex.h"

namespace km::sync {
namespace {

constexpr const char* kSchedulerLogTarget = "kestrowmark_lib::sync::scheduler";

// A failed pass with a refusal on record (kept until a pass writes) did not write this device's
// folder. Whether that changed.
bool note_refusal(const SyncTaskDeps& deps, bool failed) {
  bool refused = false;
  if (failed) {
    auto guard = deps.db->lock();
    auto noted = storage::get_setting(guard.conn(), kSyncRefusalKey);
    refused = noted && *noted && !(*noted)->empty();
  }
  if (!deps.recording) return false;
  {
    MutexLock lock(deps.recording->mutex);
    if (deps.recording->sync_refused == refused) return false;
    deps.recording->sync_refused = refused;
  }
  if (deps.refusal_changed) deps.refusal_changed();
  return true;
}

}  // namespace

SyncTask::~SyncTask() {
  handle_.abort();
  handle_.wait();
}

Result<std::shared_ptr<SyncTask>> start_sync_task(SyncTaskDeps deps) {
  const app::App& app = *deps.app;
  auto handle = app::spawn_task(app, "sync", [deps = std::move(deps)](std::stop_token stop) {
    do {
      // A pass that throws is logged like one that fails; the next one runs as usual.
      runtime::run_guarded("sync pass", [&] {
        auto outcome = run_sync(*deps.db);
        if (!outcome) {
          log::error(kSchedulerLogTarget,
                     fmt::format("sync: pass failed: {}", app_error_to_ipc(outcome.error())));
        }
        const bool changed = note_refusal(deps, !outcome);
        // The page looks again whether this device's records are published; a pass of sync
        // switched off has nothing new to say unless it ended a refusal.
        if (changed || !outcome || *outcome != SyncOutcome::Disabled) {
          deps.app->emit(kSyncPassDoneEvent, nullptr);
        }
      });
      std::optional<std::string> interval;
      {
        auto guard = deps.db->lock();
        interval = storage::get_setting(guard.conn(), "sync_interval").value_or(std::nullopt);
      }
      if (!runtime::sleep_for(stop, std::chrono::seconds(sync_interval_of(interval)))) break;
    } while (!stop.stop_requested());
  });
  if (!handle) return fail(handle.error());
  return std::make_shared<SyncTask>(std::move(*handle));
}

}  // namespace km::sync
