// Command bodies of the period views: analytics, their CSV export, the uncategorised-items list
// and the day's screenshots. Each takes the Db lock once and holds it until its result is
// complete (the CSV file is written after the lock is released). Synchronous.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/db.h"
#include "util/clock.h"
#include "views/analytics.h"
#include "views/uncategorized.h"

namespace km::commands {

// The analytics of the day, week or month containing date. scope "this_device" limits them to
// this computer's buckets; anything else (or none) means all devices.
Result<views::Analytics> get_analytics(app::Db& db, std::string_view period, std::string_view date,
                                       const std::optional<std::string>& scope,
                                       const util::Clock& clock = util::system_clock());

// Writes the analytics' category, app, title and domain totals as CSV (byte order mark, CR LF)
// to path, atomically: a failed write leaves any previous file as it was. Returns path.
Result<std::string> export_analytics_csv(app::Db& db, std::string_view period,
                                         std::string_view date,
                                         const std::optional<std::string>& scope,
                                         std::string_view path,
                                         const util::Clock& clock = util::system_clock());

struct UncategorizedSummary {
  std::string period;
  std::string start_date;
  std::string end_date;
  std::vector<views::UncategorizedItem> items;
  int64_t total_uncategorized_seconds = 0;
};

Result<UncategorizedSummary> get_uncategorized_items(
    app::Db& db, std::string_view period, std::string_view date,
    const util::Clock& clock = util::system_clock());

nlohmann::ordered_json uncategorized_item_json(const views::UncategorizedItem& item);
nlohmann::ordered_json uncategorized_summary_json(const UncategorizedSummary& summary);

struct ScreenshotItem {
  int64_t id = 0;
  int64_t captured_at = 0;  // Unix milliseconds
  std::string src;          // the image's full path
  std::string scope;
  std::optional<int64_t> monitor;
  std::optional<std::string> app;
  std::optional<std::string> title;
  std::optional<std::string> analysis;
  bool operator==(const ScreenshotItem&) const = default;
};

// The screenshots captured in the logical day, by capture time, whatever screenshot_enabled
// says. The files are not looked at.
Result<std::vector<ScreenshotItem>> get_screenshots(const app::App& app, app::Db& db,
                                                    std::string_view date);

nlohmann::ordered_json screenshot_item_json(const ScreenshotItem& item);

}  // namespace km::commands
