#include "commands/schedule.h"

#include <fmt/format.h>

#include "storage/settings_repo.h"

namespace km::commands {
namespace {

constexpr const char* kScheduleKey = "schedule";
constexpr const char* kNoSchedule = "null";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_schedule_time(std::string_view text) {
  if (text.size() != 5 || text[2] != ':') return false;
  for (size_t i : {0, 1, 3, 4}) {
    if (!is_digit(text[i])) return false;
  }
  const int hours = (text[0] - '0') * 10 + (text[1] - '0');
  const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
  return hours < 24 && minutes < 60;
}

}  // namespace

Result<std::optional<std::string>> get_schedule(app::Db& db) {
  auto guard = db.lock();
  auto stored = storage::get_setting(guard.conn(), kScheduleKey);
  if (!stored) return fail(std::move(stored.error()));
  if (!*stored || **stored == kNoSchedule) return std::optional<std::string>();
  return std::move(*stored);
}

Result<void> set_schedule(app::Db& db, const std::optional<std::string>& time) {
  if (time && !is_schedule_time(*time)) {
    return fail_other(fmt::format("時刻の形式が不正です: {}", *time));
  }
  auto guard = db.lock();
  return storage::set_setting(guard.conn(), kScheduleKey, time ? *time : kNoSchedule);
}

}  // namespace km::commands
