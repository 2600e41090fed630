// Entry fields that tests set, returned for any window; counts the reads. Thread-safe.
#pragma once

#include <mutex>

#include "platform/address_probe.h"

namespace km::platform::fake {

class FakeAddressFieldProbe final : public AddressFieldProbe {
 public:
  void set_fields(std::vector<AddressCandidate> fields) {
    std::lock_guard lock(mutex_);
    fields_ = std::move(fields);
  }
  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

  std::vector<AddressCandidate> entry_fields(const ForegroundWindow&) override {
    std::lock_guard lock(mutex_);
    ++reads_;
    return fields_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<AddressCandidate> fields_;
  int reads_ = 0;
};

}  // namespace km::platform::fake
