// Noticing that the system's local time zone changed while the program runs.
//
// With TZ unset the C library takes the zone from /etc/localtime once and keeps it; a user who
// moves the system from one zone to another would see every day view in the old zone until a
// restart. The watch looks at the file's identity (where its link points, its device, inode,
// size and change time) at most once an interval, so that every conversion may ask it.
//
// Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "util/mutex.h"

namespace km::util {

class ZoneFileWatch {
 public:
  ZoneFileWatch(std::filesystem::path file, std::chrono::steady_clock::duration interval);

  // True when a look, due at now, finds the file changed since the last look. The first look
  // only takes note of the file; looks within an interval of the last one do nothing.
  bool changed(std::chrono::steady_clock::time_point now);

 private:
  struct Identity {
    bool exists = false;
    std::string target;  // where a link points; empty for a plain file
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t changed_ns = 0;
    bool operator==(const Identity&) const = default;
  };
  Identity identity() const;

  const std::filesystem::path file_;
  const std::chrono::steady_clock::duration interval_;
  // Steady-clock nanoseconds of the next look; read without the lock on every conversion.
  std::atomic<int64_t> next_look_ns_{std::numeric_limits<int64_t>::min()};
  Mutex mutex_;
  bool looked_ KM_GUARDED_BY(mutex_) = false;
  Identity seen_ KM_GUARDED_BY(mutex_);
};

}  // namespace km::util
