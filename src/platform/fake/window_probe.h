// A foreground window and idle time that tests set; thread-safe.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/window_probe.h"

namespace km::platform::fake {

class FakeWindowProbe final : public WindowProbe {
 public:
  void set_window(std::optional<ForegroundWindow> window) {
    std::lock_guard lock(mutex_);
    window_ = std::move(window);
  }
  // The windows the next reads find in front, one a read (the last one stays): what changes on
  // the screen between the reads of one tick.
  void show_in_turn(std::vector<ForegroundWindow> windows) {
    std::lock_guard lock(mutex_);
    in_turn_.assign(windows.begin(), windows.end());
  }
  void set_idle_ms(std::optional<uint32_t> idle) {
    std::lock_guard lock(mutex_);
    idle_ = idle;
  }
  int foreground_calls() const {
    std::lock_guard lock(mutex_);
    return foreground_calls_;
  }

  std::optional<ForegroundWindow> foreground_window() override {
    std::lock_guard lock(mutex_);
    ++foreground_calls_;
    if (!in_turn_.empty()) {
      window_ = std::move(in_turn_.front());
      in_turn_.pop_front();
    }
    return window_;
  }
  std::optional<uint32_t> idle_ms() override {
    std::lock_guard lock(mutex_);
    return idle_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<ForegroundWindow> window_;
  std::deque<ForegroundWindow> in_turn_;
  std::optional<uint32_t> idle_ = 0;
  int foreground_calls_ = 0;
};

}  // namespace km::platform::fake
