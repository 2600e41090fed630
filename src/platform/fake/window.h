// A window and an exit request that remember what they were asked, for tests.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace km::platform::fake {

class FakeWindow final : public MainWindow {
 public:
  bool unminimize() override {
    std::lock_guard lock(mutex_);
    calls_.emplace_back("unminimize");
    minimized_ = false;
    return true;
  }
  bool show() override {
    std::lock_guard lock(mutex_);
    calls_.emplace_back("show");
    visible_ = true;
    return true;
  }
  bool set_focus() override {
    std::lock_guard lock(mutex_);
    calls_.emplace_back("focus");
    focused_ = true;
    return true;
  }
  bool hide() override {
    std::lock_guard lock(mutex_);
    calls_.emplace_back("hide");
    if (fail_hide_) return false;
    visible_ = false;
    focused_ = false;
    return true;
  }

  // Makes hide() fail and leave the window as it is.
  void fail_hide() {
    std::lock_guard lock(mutex_);
    fail_hide_ = true;
  }
  void minimize() {
    std::lock_guard lock(mutex_);
    minimized_ = true;
  }

  bool visible() const {
    std::lock_guard lock(mutex_);
    return visible_;
  }
  bool minimized() const {
    std::lock_guard lock(mutex_);
    return minimized_;
  }
  bool focused() const {
    std::lock_guard lock(mutex_);
    return focused_;
  }
  // Every call in order ("unminimize", "show", "focus", "hide").
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // How often the window was raised: the number of completed unminimize-show-focus sequences.
  int raises() const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (size_t i = 0; i + 2 < calls_.size(); ++i) {
      if (calls_[i] == "unminimize" && calls_[i + 1] == "show" && calls_[i + 2] == "focus") {
        ++count;
      }
    }
    return count;
  }

 private:
  mutable std::mutex mutex_;
  bool visible_ = true;
  bool minimized_ = false;
  bool focused_ = false;
  bool fail_hide_ = false;
  std::vector<std::string> calls_;
};

class FakeExitRequest final : public ExitRequest {
 public:
  void request_exit(int code) override {
    std::lock_guard lock(mutex_);
    codes_.push_back(code);
  }
  std::vector<int> codes() const {
    std::lock_guard lock(mutex_);
    return codes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int> codes_;
};

}  // namespace km::platform::fake
