// Memory and disk figures that tests script. Thread-safe.
#pragma once

#include <mutex>
#include <string>

#include "platform/system_resources.h"

namespace km::platform::fake {

class FakeSystemResources final : public SystemResources {
 public:
  struct Script {
    uint64_t free_bytes = uint64_t{1} << 40;
    // When set, free_disk_bytes fails with this text.
    std::optional<std::string> disk_error{};
    std::optional<uint64_t> memory_bytes = uint64_t{16} << 30;
  };
  void script(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }

  Result<uint64_t> free_disk_bytes(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex_);
    ++disk_queries_;
    last_path_ = path;
    if (script_.disk_error) return fail_other(*script_.disk_error);
    return script_.free_bytes;
  }
  std::optional<uint64_t> total_memory_bytes() override {
    std::lock_guard lock(mutex_);
    return script_.memory_bytes;
  }

  int disk_queries() const {
    std::lock_guard lock(mutex_);
    return disk_queries_;
  }
  std::filesystem::path last_path() const {
    std::lock_guard lock(mutex_);
    return last_path_;
  }

 private:
  mutable std::mutex mutex_;
  Script script_;
  int disk_queries_ = 0;
  std::filesystem::path last_path_;
};

}  // namespace km::platform::fake
