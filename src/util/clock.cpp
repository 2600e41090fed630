#include "util/clock.h"

#include <chrono>

namespace km::util {
namespace {

class SystemClock final : public Clock {
 public:
  int64_t now_ms() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

int64_t Clock::now_secs() const { return floor_div(now_ms(), 1000); }

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace km::util
