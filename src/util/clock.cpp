#include "util/clock.h"

#include <time.h>

#include <chrono>

#include "util/floor_div.h"

namespace km::util {
namespace {

class SystemClock final : public Clock {
 public:
  int64_t now_ms() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
  // The time since boot, suspend included: a stopwatch left running over a suspend keeps it.
  int64_t steady_ms() const override {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
  }
};

}  // namespace

int64_t Clock::now_secs() const { return floor_div(now_ms(), 1000); }

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace km::util
