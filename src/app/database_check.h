// What the page is told of the database file's check (storage/file_check): whether it runs, and
// whether something the user asked for waits for it (a write, which cannot reach the file before
// the verdict). The page shows a notice while a write waits.
#pragma once

#include <nlohmann/json.hpp>

#include "util/mutex.h"

namespace km::app {

// Payload {"checking": bool, "writesWaiting": bool}, sent when either changes.
inline constexpr const char* kDatabaseCheckChangedEvent = "database-check-changed";

struct DatabaseCheckState {
  bool checking = false;
  bool writes_waiting = false;
  bool operator==(const DatabaseCheckState&) const = default;
};

inline nlohmann::ordered_json database_check_json(const DatabaseCheckState& state) {
  return {{"checking", state.checking}, {"writesWaiting", state.writes_waiting}};
}

class DatabaseCheck {
 public:
  DatabaseCheckState state() const {
    MutexLock lock(mutex_);
    return state_;
  }
  // Whether the state changed.
  bool set_checking(bool checking) {
    MutexLock lock(mutex_);
    const DatabaseCheckState before = state_;
    state_.checking = checking;
    // Nothing waits for a check that has ended.
    if (!checking) state_.writes_waiting = false;
    return before != state_;
  }
  bool set_writes_waiting(bool waiting) {
    MutexLock lock(mutex_);
    const DatabaseCheckState before = state_;
    state_.writes_waiting = waiting && state_.checking;
    return before != state_;
  }

 private:
  mutable Mutex mutex_;
  DatabaseCheckState state_ KM_GUARDED_BY(mutex_);
};

}  // namespace km::app
