// Scripted child processes for tests: the spawner records every request and either refuses
// it or hands out a child whose standard error carries the scripted text and which runs until
// it is killed (or told to end). Thread-safe.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/child_process.h"

namespace km::platform::fake {

class FakeChild final : public ChildProcess {
 public:
  FakeChild(int pid, std::string error_output)
      : pid_(pid), error_output_(std::move(error_output)) {}

  int pid() const override { return pid_; }
  ErrorRead read_error(char* buffer, size_t capacity, std::chrono::milliseconds wait) override {
    {
      std::lock_guard lock(mutex_);
      if (offset_ < error_output_.size()) {
        const size_t n = std::min(capacity, error_output_.size() - offset_);
        std::memcpy(buffer, error_output_.data() + offset_, n);
        offset_ += n;
        return {n, false};
      }
      if (!running_) return {0, true};
    }
    std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(10)));
    return {};
  }
  bool running() override {
    std::lock_guard lock(mutex_);
    return running_;
  }
  void kill_and_wait() override { end(); }
  // The child ends by itself.
  void end() {
    std::lock_guard lock(mutex_);
    running_ = false;
  }

 private:
  int pid_;
  std::string error_output_;
  std::mutex mutex_;
  size_t offset_ = 0;
  bool running_ = true;
};

class FakeProcessSpawner final : public ProcessSpawner {
 public:
  struct Script {
    std::optional<std::string> refuse;  // the system's text
    std::string error_output;           // what each child writes to standard error
  };
  void script(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }

  Result<std::unique_ptr<ChildProcess>> spawn(const SpawnRequest& request) override {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (script_.refuse) return fail_other(*script_.refuse);
    return std::make_unique<FakeChild>(1000 + static_cast<int>(requests_.size()),
                                       script_.error_output);
  }

  std::vector<SpawnRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  Script script_;
  std::vector<SpawnRequest> requests_;
};

}  // namespace km::platform::fake
