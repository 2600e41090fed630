#include "sync/moved_days.h"

#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "storage/dirty_days.h"
#include "storage/settings_repo.h"
#include "sync/folder.h"
#include "util/civil_date.h"
#include "util/device.h"
#include "util/log.h"
#include "util/time.h"

namespace km::sync {
namespace {

constexpr const char* kDayBoundsKey = "sync_day_bounds";
constexpr const char* kMovedDaysLogTarget = "kestrowmark_lib::sync::scheduler";

using Bounds = std::map<std::string, std::pair<int64_t, int64_t>>;

// The stored bounds; empty when absent or not of the stored form.
Bounds parse_bounds(const std::string& text) {
  Bounds bounds;
  auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return {};
  for (const auto& [day, range] : parsed.items()) {
    if (!is_day_key(day) || !range.is_array() || range.size() != 2 ||
        !range[0].is_number_integer() || !range[1].is_number_integer()) {
      return {};
    }
    bounds[day] = {range[0].get<int64_t>(), range[1].get<int64_t>()};
  }
  return bounds;
}

std::string bounds_text(const Bounds& bounds) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [day, range] : bounds) out[day] = {range.first, range.second};
  return out.dump();
}

// The bounds the days have now.
Result<Bounds> bounds_now(const std::vector<std::string>& days, const std::string& start_of_day) {
  Bounds bounds;
  for (const auto& day : days) {
    auto range = util::logical_day_bounds(day, start_of_day);
    if (!range) return fail(range.error());
    bounds[day] = *range;
  }
  return bounds;
}

std::string day_after(const std::string& day) {
  return util::format_date(
      util::civil_from_days(util::days_from_civil(*util::parse_date(day)) + 1));
}

// The days of this device's documents in the folder, and the day before and after each: under
// the new bounds an old document's stretch may reach into either.
std::set<std::string> published_days_and_neighbours(const std::string& folder,
                                                    const std::string& device) {
  std::set<std::string> days;
  for (const auto& listed : list_sync_folder(folder)) {
    if (!util::same_device_name(listed.device, device)) continue;
    for (const auto& file : listed.files) {
      constexpr std::string_view kSuffix = ".json";
      const std::string_view name = file.name;
      if (!name.ends_with(kSuffix)) continue;
      const std::string day(name.substr(0, name.size() - kSuffix.size()));
      if (!is_day_key(day)) continue;
      days.insert(util::prev_day(day));
      days.insert(day);
      days.insert(day_after(day));
    }
  }
  return days;
}

}  // namespace

Result<size_t> mark_moved_days(app::Db& db, const std::string& folder, const std::string& device,
                               const std::string& start_of_day, const std::string& today) {
  const std::string yesterday = util::prev_day(today);
  auto current = bounds_now({yesterday, today}, start_of_day);
  if (!current) return fail(current.error());
  bool moved = false;
  {
    auto guard = db.lock();
    auto stored = storage::get_setting(guard.conn(), kDayBoundsKey);
    if (!stored) return fail(stored.error());
    const Bounds before = *stored ? parse_bounds(**stored) : Bounds{};
    std::vector<std::string> known;
    for (const auto& [day, range] : before) known.push_back(day);
    auto again = bounds_now(known, start_of_day);
    if (!again) return fail(again.error());
    moved = *again != before;
    if (!moved) {
      if (before == *current) return size_t{0};
      if (auto r = storage::set_setting(guard.conn(), kDayBoundsKey, bounds_text(*current)); !r) {
        return fail(r.error());
      }
      return size_t{0};
    }
  }
  // Yesterday and today are written by every pass anyway.
  std::vector<std::string> days;
  for (const auto& day : published_days_and_neighbours(folder, device)) {
    if (day < yesterday) days.push_back(day);
  }
  auto guard = db.lock();
  if (auto r = storage::mark_dirty_days(guard.conn(), days); !r) return fail(r.error());
  if (auto r = storage::set_setting(guard.conn(), kDayBoundsKey, bounds_text(*current)); !r) {
    return fail(r.error());
  }
  log::info(kMovedDaysLogTarget,
            fmt::format("sync: the days' bounds moved (time zone or start of day); publishing {} "
                        "older days again",
                        days.size()));
  return days.size();
}

}  // namespace km::sync
