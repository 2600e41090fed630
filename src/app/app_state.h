// AppState: the recording state behind its mutex: the running collector task, the pause
// generation and the recording flag.
//
// Lock order: where Db and AppState are both held, Db is taken first. Everyone else takes
// AppState alone, and only to read or swap a field.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "runtime/task.h"

namespace km::app {

struct AppState {
  std::mutex mutex;
  // Guarded by mutex:
  std::optional<runtime::TaskHandle> collector;
  uint64_t pause_generation = 0;
  bool recording = false;
};

}  // namespace km::app
