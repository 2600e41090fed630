// An input counter without a thread: tests add to the counts it was started with. It fails, hangs
// or ends as the real one does on a display without RECORD, on one slow to answer, or on one
// that went away. Thread-safe.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/input_counter.h"

namespace km::platform::fake {

class FakeInputCounterFactory final : public InputCounterFactory {
 public:
  // Makes the next starts fail with this text; an empty text lets them succeed again.
  void fail_starts(std::string text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }
  // Makes the next starts wait until release_starts, as a start on a display that does not
  // answer does.
  void hang_starts() {
    std::lock_guard lock(mutex_);
    hang_ = true;
  }
  void release_starts() {
    {
      std::lock_guard lock(mutex_);
      hang_ = false;
    }
    released_.notify_all();
  }
  // The counters started so far end on their own with this reason, as when the display goes.
  void end_counters(std::string reason) {
    std::lock_guard lock(state_->mutex);
    state_->ended_before = state_->next_id;
    state_->reason = std::move(reason);
  }
  int running() const { return state_->running.load(); }
  int starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  // The counts of the newest start; null before the first.
  std::shared_ptr<InputCounts> counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
  }

  Result<std::unique_ptr<InputCounter>> start(std::shared_ptr<InputCounts> counts) override {
    std::unique_lock lock(mutex_);
    ++starts_;
    released_.wait(lock, [&] { return !hang_; });
    if (!failure_.empty()) return fail_other(failure_);
    counts_ = std::move(counts);
    return std::unique_ptr<InputCounter>(new Counter(state_));
  }

 private:
  struct State {
    std::atomic<int> running{0};
    std::mutex mutex;
    int next_id = 0;
    int ended_before = 0;  // counters with a smaller id have ended
    std::string reason;
  };
  class Counter final : public InputCounter {
   public:
    explicit Counter(std::shared_ptr<State> state) : state_(std::move(state)) {
      std::lock_guard lock(state_->mutex);
      id_ = state_->next_id++;
      state_->running.fetch_add(1);
    }
    ~Counter() override { state_->running.fetch_sub(1); }
    std::optional<std::string> ended() const override {
      std::lock_guard lock(state_->mutex);
      if (id_ < state_->ended_before) return state_->reason;
      return std::nullopt;
    }

   private:
    std::shared_ptr<State> state_;
    int id_ = 0;
  };

  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::shared_ptr<InputCounts> counts_;
  std::string failure_;
  bool hang_ = false;
  int starts_ = 0;
};

}  // namespace km::platform::fake
