#include "util/log.h"

#include <mutex>
#include <shared_mutex>

namespace km::log {
namespace {

std::shared_mutex& sink_mutex() {
  static std::shared_mutex mutex;
  return mutex;
}

Sink& current_sink() {
  static Sink sink;
  return sink;
}

}  // namespace

Sink set_log_sink(Sink sink) {
  std::unique_lock lock(sink_mutex());
  std::swap(current_sink(), sink);
  return sink;
}

void write(Level level, std::string_view target, std::string_view text) {
  std::shared_lock lock(sink_mutex());
  if (current_sink()) current_sink()(level, target, text);
}

bool enabled(Level) {
  std::shared_lock lock(sink_mutex());
  return static_cast<bool>(current_sink());
}

}  // namespace km::log
