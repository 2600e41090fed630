// Where "now" comes from. Services that tests must steer take a Clock; the product passes
// system_clock().
#pragma once

#include <atomic>
#include <cstdint>

namespace km::util {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t now_ms() const = 0;
  int64_t now_secs() const;
  // Milliseconds on a clock that is never stepped (its zero is arbitrary): what measures a
  // length across a change of the wall clock. By default the wall clock itself.
  virtual int64_t steady_ms() const { return now_ms(); }
  // Milliseconds on a clock that stands still while the machine sleeps: what measures how long
  // the program itself waited. By default the steady clock.
  virtual int64_t awake_ms() const { return steady_ms(); }
};

const Clock& system_clock();

// A clock that moves only when told; safe to read from several threads. Advancing is time that
// passes awake (every clock moves), a suspend is the machine asleep (the awake clock stands
// still), setting the time is a step of the wall clock alone.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t start_ms = 0) : now_ms_(start_ms) {}
  int64_t now_ms() const override { return now_ms_.load(); }
  int64_t steady_ms() const override { return steady_ms_.load(); }
  int64_t awake_ms() const override { return awake_ms_.load(); }
  void set_ms(int64_t ms) { now_ms_.store(ms); }
  void set_secs(int64_t secs) { now_ms_.store(secs * 1000); }
  void advance_ms(int64_t ms) {
    suspend_ms(ms);
    awake_ms_.fetch_add(ms);
  }
  void suspend_ms(int64_t ms) {
    now_ms_.fetch_add(ms);
    steady_ms_.fetch_add(ms);
  }

 private:
  std::atomic<int64_t> now_ms_;
  std::atomic<int64_t> steady_ms_{0};
  std::atomic<int64_t> awake_ms_{0};
};

}  // namespace km::util
