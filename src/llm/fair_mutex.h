// A mutex whose waiters get it in the order they arrived. Holding it across a server start
// (minutes) must not let later callers overtake earlier ones, and a caller that is cancelled
// while it waits leaves the line without holding up those behind it.
#pragma once

#include <cstdint>
#include <set>
#include <stop_token>

#include "util/mutex.h"

namespace km::llm {

class KM_CAPABILITY("mutex") FairMutex {
 public:
  void lock() KM_ACQUIRE() {
    MutexLock guard(mutex_);
    const uint64_t ticket = next_ticket_++;
    while (serving_ != ticket) turn_changed_.wait(mutex_);
  }
  // Waits for its turn unless the token is stopped first: false then, and not taken.
  bool lock_unless(std::stop_token stop) KM_TRY_ACQUIRE(true) {
    // Registered before the lock is taken (a token already stopped runs the callback at once)
    // and ended after it is given back (the end waits for a callback that runs).
    std::stop_callback wake(stop, [this] {
      MutexLock guard(mutex_);
      turn_changed_.notify_all();
    });
    MutexLock guard(mutex_);
    const uint64_t ticket = next_ticket_++;
    while (serving_ != ticket) {
      if (stop.stop_requested()) {
        left_.insert(ticket);
        return false;
      }
      turn_changed_.wait(mutex_);
    }
    return true;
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
    // The turns of callers that left the line are passed on.
    while (left_.erase(serving_) > 0) ++serving_;
    turn_changed_.notify_all();
  }

 private:
  Mutex mutex_;
  CondVar turn_changed_;
  uint64_t next_ticket_ KM_GUARDED_BY(mutex_) = 0;
  uint64_t serving_ KM_GUARDED_BY(mutex_) = 0;
  std::set<uint64_t> left_ KM_GUARDED_BY(mutex_);
};

using FairMutexLock = ScopedLock<FairMutex>;

// Holds a FairMutex taken with lock_unless until the end of the scope.
class KM_SCOPED_CAPABILITY AdoptedFairLock {
 public:
  explicit AdoptedFairLock(FairMutex& mutex) KM_REQUIRES(mutex) : mutex_(mutex) {}
  ~AdoptedFairLock() KM_RELEASE() { mutex_.unlock(); }
  AdoptedFairLock(const AdoptedFairLock&) = delete;
  AdoptedFairLock& operator=(const AdoptedFairLock&) = delete;

 private:
  FairMutex& mutex_;
};

}  // namespace km::llm
