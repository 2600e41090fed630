// The foreground window sample and the away-state arithmetic of the collector.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/window_probe.h"

namespace km::collectors {

// One sample of the window in front: the owning program's executable name and the title.
struct WindowInfo {
  std::string app;
  std::string title;
  bool operator==(const WindowInfo&) const = default;
};

// None only when no window is in front.
std::optional<WindowInfo> foreground_window(platform::WindowProbe& probe);

// The away threshold in milliseconds: afk_timeout seconds × 1000, saturating at the largest
// 32-bit value instead of wrapping.
uint32_t away_threshold_ms(uint32_t afk_timeout_secs);

// Away when the idle time reaches the threshold; an afk_timeout of 0 makes every sample away.
bool is_away(uint32_t idle_ms, uint32_t afk_timeout_secs);

}  // namespace km::collectors
