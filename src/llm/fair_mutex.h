// A mutex whose waiters get it in the order they arrived. Holding it across a server start
// (minutes) must not let later callers overtake earlier ones.
#pragma once

#include <cstdint>

#include "util/mutex.h"

namespace km::llm {

class KM_CAPABILITY("mutex") FairMutex {
 public:
  void lock() KM_ACQUIRE() {
    MutexLock guard(mutex_);
    const uint64_t ticket = next_ticket_++;
    while (serving_ != ticket) turn_changed_.wait(mutex_);
  }
  // Takes it only when nobody holds it or waits for it.
  bool try_lock() KM_TRY_ACQUIRE(true) {
    MutexLock guard(mutex_);
    if (serving_ != next_ticket_) return false;
    ++next_ticket_;
    return true;
  }
  void unlock() KM_RELEASE() {
    MutexLock guard(mutex_);
    ++serving_;
    turn_changed_.notify_all();
  }

 private:
  Mutex mutex_;
  CondVar turn_changed_;
  uint64_t next_ticket_ KM_GUARDED_BY(mutex_) = 0;
  uint64_t serving_ KM_GUARDED_BY(mutex_) = 0;
};

using FairMutexLock = ScopedLock<FairMutex>;

}  // namespace km::llm
