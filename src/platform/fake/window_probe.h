// A foreground window and idle time that tests set; thread-safe.
#pragma once

#include <mutex>

#include "platform/window_probe.h"

namespace km::platform::fake {

class FakeWindowProbe final : public WindowProbe {
 public:
  void set_window(std::optional<ForegroundWindow> window) {
    std::lock_guard lock(mutex_);
    window_ = std::move(window);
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
    return window_;
  }
  std::optional<uint32_t> idle_ms() override {
    std::lock_guard lock(mutex_);
    return idle_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<ForegroundWindow> window_;
  std::optional<uint32_t> idle_ = 0;
  int foreground_calls_ = 0;
};

}  // namespace km::platform::fake
