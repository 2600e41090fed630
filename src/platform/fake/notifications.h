// Notifications that tests read back: every shown title and body in order, and a switch that
// makes showing fail. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/notifications.h"

namespace km::platform::fake {

struct ShownNotification {
  std::string title;
  std::string body;
  bool operator==(const ShownNotification&) const = default;
};

class FakeNotifications final : public Notifications {
 public:
  Result<void> notify(std::string_view title, std::string_view body) override {
    std::lock_guard lock(mutex_);
    if (fail_) return fail_other("no notification service");
    shown_.push_back({std::string(title), std::string(body)});
    return {};
  }

  void set_failing(bool failing) {
    std::lock_guard lock(mutex_);
    fail_ = failing;
  }
  std::vector<ShownNotification> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  mutable std::mutex mutex_;
  bool fail_ = false;
  std::vector<ShownNotification> shown_;
};

}  // namespace km::platform::fake
