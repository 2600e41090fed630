// Counting the user's input without recording what it was: key presses, pointer button
// presses and pointer travel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "util/app_error.h"

namespace km::platform {

// Counters the input thread adds to and the collector empties with exchange(0).
struct InputCounts {
  std::atomic<uint64_t> keys{0};
  std::atomic<uint64_t> clicks{0};
  std::atomic<uint64_t> move_px{0};

  void reset() {
    keys.store(0);
    clicks.store(0);
    move_px.store(0);
  }
};

// A running counter thread. Destroying it stops the thread: it returns within about a second
// and adds nothing to the counts after it returned.
class InputCounter {
 public:
  virtual ~InputCounter() = default;
  // Why the counter stopped counting on its own (the display went away); none while it counts.
  virtual std::optional<std::string> ended() const = 0;
};

// Starts counter threads.
class InputCounterFactory {
 public:
  virtual ~InputCounterFactory() = default;
  // Starts counting into `counts`, which must outlive the returned counter. May block for a
  // while (a display slow to answer): callers that must not wait run it on a task of its own.
  virtual Result<std::unique_ptr<InputCounter>> start(std::shared_ptr<InputCounts> counts) = 0;
};

}  // namespace km::platform
