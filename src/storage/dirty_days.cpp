#include "storage/dirty_days.h"

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "storage/settings_repo.h"
#include "util/mutex.h"

namespace km::storage {
namespace {

constexpr const char* kKey = "sync_dirty_days";

template <class Range>
Result<void> store(sqlite::Connection& conn, const Range& days) {
  std::string text;
  try {
    text = nlohmann::json(days).dump();
  } catch (const nlohmann::json::exception& error) {
    return fail(AppError::serialization(error.what()));
  }
  return storage::set_setting(conn, kKey, text);
}

struct MarkLog {
  Mutex mutex;
  uint64_t count KM_GUARDED_BY(mutex) = 0;
  std::map<std::string, uint64_t> last_mark
      KM_GUARDED_BY(mutex);  // day -> count after its latest mark
};

MarkLog& mark_log() {
  static MarkLog log;
  return log;
}

void note_marks(const std::vector<std::string>& days) {
  auto& log = mark_log();
  MutexLock lock(log.mutex);
  ++log.count;
  for (const auto& day : days) log.last_mark[day] = log.count;
}

}  // namespace

uint64_t dirty_mark_count() {
  auto& log = mark_log();
  MutexLock lock(log.mutex);
  return log.count;
}

Result<void> clear_dirty_days_marked_before(sqlite::Connection& conn,
                                            const std::vector<std::string>& days,
                                            uint64_t mark_count) {
  std::vector<std::string> unchanged;
  {
    auto& log = mark_log();
    MutexLock lock(log.mutex);
    for (const auto& day : days) {
      auto found = log.last_mark.find(day);
      if (found == log.last_mark.end() || found->second <= mark_count) unchanged.push_back(day);
    }
  }
  return clear_dirty_days(conn, unchanged);
}

Result<std::vector<std::string>> read_dirty_days(sqlite::Connection& conn) {
  auto stored = storage::get_setting(conn, kKey);
  if (!stored) return fail(stored.error());
  std::vector<std::string> days;
  if (!*stored) return days;
  auto parsed = nlohmann::json::parse(**stored, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_array()) return days;
  for (const auto& element : parsed) {
    if (!element.is_string()) return std::vector<std::string>();
    days.push_back(element.get<std::string>());
  }
  return days;
}

Result<void> mark_dirty_days(sqlite::Connection& conn, const std::vector<std::string>& days) {
  if (days.empty()) return {};
  auto stored = read_dirty_days(conn);
  if (!stored) return fail(stored.error());
  std::set<std::string> all(stored->begin(), stored->end());
  all.insert(days.begin(), days.end());
  auto stored_now = store(conn, all);
  if (stored_now) note_marks(days);
  return stored_now;
}

Result<void> clear_dirty_days(sqlite::Connection& conn, const std::vector<std::string>& days) {
  if (days.empty()) return {};
  const std::set<std::string> cleared(days.begin(), days.end());
  auto stored = read_dirty_days(conn);
  if (!stored) return fail(stored.error());
  std::vector<std::string> kept;
  for (auto& day : *stored) {
    if (!cleared.contains(day)) kept.push_back(std::move(day));
  }
  return store(conn, kept);
}

}  // namespace km::storage
