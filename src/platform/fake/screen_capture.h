// Monitors and windows that tests set up, each able to fail. Thread-safe.
#pragma once

#include <functional>
#include <map>
#include <mutex>

#include "platform/screen_capture.h"

namespace km::platform::fake {

// A solid image of the size, for captures the tests do not care about.
inline RgbaImage solid_image(uint32_t width, uint32_t height, uint8_t shade) {
  RgbaImage image{width, height, {}};
  image.pixels.assign(size_t{width} * height * 4, shade);
  for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  return image;
}

class FakeScreenCapture final : public ScreenCapture {
 public:
  struct Monitor {
    MonitorArea area;
    Result<RgbaImage> image;
  };
  struct Window {
    uint64_t handle = 0;
    Result<bool> focused = false;
    Result<RgbaImage> image = solid_image(4, 3, 128);
  };

  void set_monitors(Result<std::vector<Monitor>> monitors) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
  }
  void set_windows(Result<std::vector<Window>> windows) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(windows);
  }
  int captures() const {
    std::lock_guard lock(mutex_);
    return captures_;
  }
  // Runs at every picture, as it is taken: what the screen shows changes meanwhile.
  void on_capture(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    on_capture_ = std::move(hook);
  }

  Result<std::vector<MonitorArea>> monitors() override {
    std::lock_guard lock(mutex_);
    if (!monitors_) return fail(monitors_.error());
    std::vector<MonitorArea> areas;
    for (const auto& monitor : *monitors_) areas.push_back(monitor.area);
    return areas;
  }
  Result<RgbaImage> capture_monitor(const MonitorArea& area) override {
    taking();
    std::lock_guard lock(mutex_);
    ++captures_;
    if (monitors_) {
      for (const auto& monitor : *monitors_) {
        if (monitor.area.x == area.x && monitor.area.y == area.y &&
            monitor.area.screen == area.screen) {
          return monitor.image;
        }
      }
    }
    return fail_other("no such monitor");
  }
  Result<std::vector<uint64_t>> windows() override {
    std::lock_guard lock(mutex_);
    if (!windows_) return fail(windows_.error());
    std::vector<uint64_t> handles;
    for (const auto& window : *windows_) handles.push_back(window.handle);
    return handles;
  }
  Result<bool> is_focused(uint64_t handle) override {
    std::lock_guard lock(mutex_);
    if (const Window* window = find(handle)) return window->focused;
    return fail_other("no such window");
  }
  Result<RgbaImage> capture_window(uint64_t handle) override {
    taking();
    std::lock_guard lock(mutex_);
    ++captures_;
    if (const Window* window = find(handle)) return window->image;
    return fail_other("no such window");
  }

 private:
  // The hook runs unlocked: it may set up the fake itself.
  void taking() {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      hook = on_capture_;
    }
    if (hook) hook();
  }
  const Window* find(uint64_t handle) const {
    if (!windows_) return nullptr;
    for (const auto& window : *windows_) {
      if (window.handle == handle) return &window;
    }
    return nullptr;
  }

  mutable std::mutex mutex_;
  Result<std::vector<Monitor>> monitors_ = std::vector<Monitor>{};
  Result<std::vector<Window>> windows_ = std::vector<Window>{};
  int captures_ = 0;
  std::function<void()> on_capture_;
};

}  // namespace km::platform::fake
