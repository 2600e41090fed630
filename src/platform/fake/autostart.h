// A start-at-login entry that tests script: each operation can be made to fail, and the entry
// can be made to stay off whatever is asked. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/autostart.h"

namespace km::platform::fake {

class FakeAutostart final : public Autostart {
 public:
  explicit FakeAutostart(bool enabled = false) : enabled_(enabled) {}

  struct Script {
    bool fail_enable = false;
    bool fail_disable = false;
    bool fail_query = false;
  };
  void script(Script script) {
    std::lock_guard lock(mutex_);
    script_ = script;
  }

  Result<void> enable() override {
    std::lock_guard lock(mutex_);
    calls_.emplace_back("enable");
    if (script_.fail_enable) return fail_other("cannot create the login entry");
    enabled_ = true;
    return {};
  }
  Result<void> disable() override {
    std::lock_guard lock(mutex_);
    calls_.emplace_back("disable");
    if (script_.fail_disable) return fail_other("cannot remove the login entry");
    enabled_ = false;
    return {};
  }
  Result<bool> is_enabled() override {
    std::lock_guard lock(mutex_);
    if (script_.fail_query) return fail_other("cannot read the login entry");
    return enabled_;
  }

  bool enabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
  }
  // How often enable or disable was called.
  int changes() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(calls_.size());
  }
  // The calls of enable and disable in order ("enable", "disable").
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  Script script_;
  bool enabled_;
  std::vector<std::string> calls_;
};

}  // namespace km::platform::fake
