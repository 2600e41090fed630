#include "util/clock.h"

#include <time.h>

#include <chrono>

#include "util/floor_div.h"

namespace km::util {
namespace {

int64_t ms_on(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

class SystemClock final : public Clock {
 public:
  int64_t now_ms() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
  // The time since boot, suspend included: a stopwatch left running over a suspend keeps it.
  int64_t steady_ms() const override { return ms_on(CLOCK_BOOTTIME); }
  // The time since boot without the time spent suspended.
  int64_t awake_ms() const override { return ms_on(CLOCK_MONOTONIC); }
};

}  // namespace

int64_t Clock::now_secs() const { return floor_div(now_ms(), 1000); }

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace km::util
