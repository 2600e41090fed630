// An input counter without a thread: tests add to the counts it was started with. Thread-safe.
#pragma once

#include <mutex>

#include "platform/input_counter.h"

namespace km::platform::fake {

class FakeInputCounterFactory final : public InputCounterFactory {
 public:
  // Makes the next starts fail with this text.
  void fail_starts(std::string text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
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
    std::lock_guard lock(mutex_);
    ++starts_;
    if (!failure_.empty()) return fail_other(failure_);
    counts_ = std::move(counts);
    return std::unique_ptr<InputCounter>(new Counter(state_));
  }

 private:
  struct State {
    std::atomic<int> running{0};
  };
  class Counter final : public InputCounter {
   public:
    explicit Counter(std::shared_ptr<State> state) : state_(std::move(state)) {
      state_->running.fetch_add(1);
    }
    ~Counter() override { state_->running.fetch_sub(1); }

   private:
    std::shared_ptr<State> state_;
  };

  mutable std::mutex mutex_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::shared_ptr<InputCounts> counts_;
  std::string failure_;
  int starts_ = 0;
};

}  // namespace km::platform::fake
