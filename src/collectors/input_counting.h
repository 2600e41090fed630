// Input counting as the collector keeps it. The counter starts on a task of its own, so that a
// display slow to answer never holds up a tick; while it cannot start, or after it stopped,
// recording goes on with counts of zero, a new start is tried from time to time, and the reason
// is logged once per spell without it.
//
// Used from the collector's thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "platform/input_counter.h"

namespace km::collectors {

// How long a counter that could not start (or stopped) waits before the next start.
constexpr int64_t kInputRetryMs = 60'000;

class InputCounting {
 public:
  InputCounting(const app::App& app, std::shared_ptr<platform::InputCounterFactory> factory,
                std::shared_ptr<platform::InputCounts> counts);
  // A start still in flight is left to end on its own task; its counter is stopped there.
  ~InputCounting();
  InputCounting(const InputCounting&) = delete;
  InputCounting& operator=(const InputCounting&) = delete;

  // The first start, waited for up to `wait`: a display that answers at once counts from the
  // first tick on.
  void start(int64_t now_ms, std::chrono::milliseconds wait);
  // Once per tick: takes a start that has finished, notices a counter that ended, and tries
  // again when a retry is due.
  void check(int64_t now_ms);

 private:
  struct Attempt;
  void begin_attempt(int64_t now_ms);
  void missing(const std::string& reason, int64_t now_ms);

  const app::App& app_;
  std::shared_ptr<platform::InputCounterFactory> factory_;
  std::shared_ptr<platform::InputCounts> counts_;
  std::shared_ptr<Attempt> attempt_;  // a start in flight
  std::unique_ptr<platform::InputCounter> counter_;
  std::optional<int64_t> last_attempt_ms_;
  bool reported_ = false;  // the current spell without a counter was logged
};

}  // namespace km::collectors
