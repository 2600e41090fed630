#include "util/log.h"

#include <cstdio>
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

std::string stderr_line(Level level, std::string_view target, std::string_view text) {
  std::string line = level == Level::Error ? "ERROR " : level == Level::Warn ? "WARN " : "INFO ";
  line.append(target);
  line.append(": ");
  for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line.push_back('\n');
  return line;
}

void write(Level level, std::string_view target, std::string_view text) {
  std::shared_lock lock(sink_mutex());
  if (current_sink()) {
    current_sink()(level, target, text);
  } else if (level != Level::Info) {
    // One write per record, so lines of concurrent writers do not interleave.
    std::string line = stderr_line(level, target, text);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

}  // namespace km::log
