// AppState: the recording state behind its mutex: the running collector task, the pause
// generation, the recording flag and why recording fails, if it does, and whether the sync pass
// stopped publishing this device's records.
//
// Lock order: where Db and AppState are both held, Db is taken first. Everyone else takes
// AppState alone, and only to read or swap a field.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/tray.h"
#include "runtime/task.h"
#include "util/mutex.h"

namespace km::app {

struct AppState {
  Mutex mutex;
  std::optional<runtime::TaskHandle> collector KM_GUARDED_BY(mutex);
  uint64_t pause_generation KM_GUARDED_BY(mutex) = 0;
  bool recording KM_GUARDED_BY(mutex) = false;
  // Set by the collector in `collector` while its writes fail, cleared once one succeeds or it
  // stops; a run no longer in the slot leaves it alone.
  std::optional<platform::RecordingFault> fault KM_GUARDED_BY(mutex);
  // Set by the sync task while its passes do not write this device's folder in the sync folder.
  bool sync_refused KM_GUARDED_BY(mutex) = false;
};

}  // namespace km::app
