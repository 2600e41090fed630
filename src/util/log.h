// Diagnostic records: a tiny facade with a target (the module path) and three levels.
//
// Without a sink, warnings and errors go to standard error, one line each ("WARN target: text",
// line breaks in the text turned into spaces), so a desktop session's journal keeps them; info
// records are dropped. Tests install a capturing sink. The sink may be called from any thread;
// set_log_sink is meant for start-up and test set-up.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace km::log {

enum class Level { Error, Warn, Info };

using Sink = std::function<void(Level level, std::string_view target, std::string_view text)>;

// Installs the sink (an empty function removes it) and returns the previous one.
Sink set_log_sink(Sink sink);

// The line written to standard error for a record, with its final line break.
std::string stderr_line(Level level, std::string_view target, std::string_view text);

void write(Level level, std::string_view target, std::string_view text);

inline void error(std::string_view target, std::string_view text) {
  write(Level::Error, target, text);
}
inline void warn(std::string_view target, std::string_view text) {
  write(Level::Warn, target, text);
}
inline void info(std::string_view target, std::string_view text) {
  write(Level::Info, target, text);
}

}  // namespace km::log
