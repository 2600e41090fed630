#include "sync/dirty_days.h"

#include <nlohmann/json.hpp>
#include <set>

#include "storage/settings_repo.h"

namespace km::sync {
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

}  // namespace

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
  return store(conn, all);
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

}  // namespace km::sync
