// Mutex, MutexLock and CondVar: std::mutex and std::condition_variable with the annotations of
// util/thread_annotations.h, so that the compiler checks who holds which lock. Members a mutex
// guards are marked KM_GUARDED_BY(mutex); a scope holds the lock with a MutexLock; a wait is a
// loop over CondVar::wait while the lock is held:
//
//   km::MutexLock lock(mutex_);
//   while (!done_) changed_.wait(mutex_);
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "util/thread_annotations.h"

namespace km {

class KM_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() KM_ACQUIRE() { mutex_.lock(); }
  void unlock() KM_RELEASE() { mutex_.unlock(); }
  bool try_lock() KM_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds a lock from construction to the end of the scope: a Mutex, or another class marked
// KM_CAPABILITY whose lock() and unlock() are annotated.
template <class Lockable>
class KM_SCOPED_CAPABILITY ScopedLock {
 public:
  explicit ScopedLock(Lockable& lockable) KM_ACQUIRE(lockable) : lockable_(lockable) {
    lockable_.lock();
  }
  ~ScopedLock() KM_RELEASE() { lockable_.unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  Lockable& lockable_;
};

using MutexLock = ScopedLock<Mutex>;

// A condition variable waited on with its Mutex held; the wait gives the mutex up while it
// sleeps and holds it again when it returns. Waits may wake without a notification: callers
// loop over their condition.
class CondVar {
 public:
  void wait(Mutex& mutex) KM_REQUIRES(mutex) {
    std::unique_lock lock(mutex.mutex_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();
  }
  // False once the deadline has passed.
  template <class Clock, class Duration>
  bool wait_until(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline)
      KM_REQUIRES(mutex) {
    std::unique_lock lock(mutex.mutex_, std::adopt_lock);
    const auto status = cv_.wait_until(lock, deadline);
    lock.release();
    return status == std::cv_status::no_timeout;
  }
  void notify_one() { cv_.notify_one(); }
  void notify_all() { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace km
