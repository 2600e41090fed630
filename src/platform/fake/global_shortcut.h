// A global-shortcut facility that tests script: which texts cannot be registered, and a way to
// "press" a registered shortcut. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/global_shortcut.h"

namespace km::platform::fake {

class FakeGlobalShortcut final : public GlobalShortcut {
 public:
  // Registering this text fails from now on, as if another program held it.
  void refuse(std::string shortcut) {
    std::lock_guard lock(mutex_);
    refused_.insert(std::move(shortcut));
  }

  Result<void> register_shortcut(std::string_view shortcut, Handler handler) override {
    std::lock_guard lock(mutex_);
    attempts_.emplace_back(shortcut);
    if (refused_.contains(std::string(shortcut))) {
      return fail_other("shortcut " + std::string(shortcut) + " is taken");
    }
    if (registered_.contains(std::string(shortcut))) {
      return fail_other("shortcut " + std::string(shortcut) + " is already registered");
    }
    registered_.emplace(shortcut, std::move(handler));
    return {};
  }

  void unregister_all() override {
    std::lock_guard lock(mutex_);
    ++unregister_calls_;
    registered_.clear();
  }

  // The registered shortcuts, in text order.
  std::vector<std::string> registered() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& [text, handler] : registered_) texts.push_back(text);
    return texts;
  }
  // Every text register_shortcut was called with, in order.
  std::vector<std::string> attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
  }
  int unregister_calls() const {
    std::lock_guard lock(mutex_);
    return unregister_calls_;
  }

  // Runs the handler of a registered shortcut; false when none is registered for it.
  bool press(const std::string& shortcut, ShortcutState state = ShortcutState::Pressed) {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      auto found = registered_.find(shortcut);
      if (found == registered_.end()) return false;
      handler = found->second;
    }
    if (handler) handler(shortcut, state);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string> refused_;
  std::map<std::string, Handler> registered_;
  std::vector<std::string> attempts_;
  int unregister_calls_ = 0;
};

}  // namespace km::platform::fake
