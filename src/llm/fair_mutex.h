// A mutex whose waiters get it in the order they arrived. Holding it across a server start
// (minutes) must not let later callers overtake earlier ones.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace km::llm {

class FairMutex {
 public:
  void lock() {
    std::unique_lock guard(mutex_);
    const uint64_t ticket = next_ticket_++;
    turn_changed_.wait(guard, [&] { return serving_ == ticket; });
  }
  void unlock() {
    std::lock_guard guard(mutex_);
    ++serving_;
    turn_changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  uint64_t next_ticket_ = 0;
  uint64_t serving_ = 0;
};

}  // namespace km::llm
