#include "support/log_capture.h"

#include <algorithm>

namespace km::testing {

LogCapture::LogCapture() {
  previous_ =
      log::set_log_sink([this](log::Level level, std::string_view target, std::string_view text) {
        std::lock_guard lock(mutex_);
        records_.push_back({level, std::string(target), std::string(text)});
      });
}

LogCapture::~LogCapture() { log::set_log_sink(std::move(previous_)); }

std::vector<LogRecord> LogCapture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

int LogCapture::count(const std::string& fragment) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::ranges::count_if(records_, [&](const LogRecord& record) {
    return record.text.find(fragment) != std::string::npos;
  }));
}

}  // namespace km::testing
