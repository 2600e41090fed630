// Waiting for an event in a test: poll until it happened, bounded only so that a hung program
// fails the test instead of the run. The bound is far beyond what a slow, busy machine needs;
// no test should rely on how fast anything happens.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace km::testing {

inline constexpr std::chrono::milliseconds kEventLimit = std::chrono::seconds(30);

// True as soon as the condition holds; false when the limit passed first.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = kEventLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace km::testing
