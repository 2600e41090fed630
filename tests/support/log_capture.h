// Collects the log records written while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "util/log.h"

namespace km::testing {

struct LogRecord {
  log::Level level;
  std::string target;
  std::string text;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const;
  // True when some record's text contains the fragment.
  bool contains(const std::string& fragment) const { return count(fragment) > 0; }
  // The records whose text contains the fragment.
  int count(const std::string& fragment) const;

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
  log::Sink previous_;
};

}  // namespace km::testing
