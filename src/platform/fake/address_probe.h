// A frame that tests set, returned for any window; counts the reads. No frame stands for a
// browser that has no accessibility tree or stopped answering. Thread-safe.
#pragma once

#include <mutex>

#include "platform/address_probe.h"

namespace km::platform::fake {

class FakeAddressFieldProbe final : public AddressFieldProbe {
 public:
  void set_fields(std::vector<AddressCandidate> fields, std::string frame_name = "") {
    std::lock_guard lock(mutex_);
    frame_ = BrowserFrame{std::move(frame_name), std::move(fields), {}};
  }
  void set_frame(std::optional<BrowserFrame> frame) {
    std::lock_guard lock(mutex_);
    frame_ = std::move(frame);
  }
  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

  std::optional<BrowserFrame> frame(const ForegroundWindow&, bool with_fields) override {
    std::lock_guard lock(mutex_);
    ++reads_;
    if (!frame_ || with_fields) return frame_;
    return BrowserFrame{frame_->name, {}, frame_->rivals};
  }

 private:
  mutable std::mutex mutex_;
  std::optional<BrowserFrame> frame_ = BrowserFrame{};
  int reads_ = 0;
};

}  // namespace km::platform::fake
