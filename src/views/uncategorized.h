// Activity that no category matches: per-day collection and the merged top-N list.
//
// collect_uncategorized takes no lock; the caller holds the Db lock. top_uncategorized_items is
// a pure function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/category.h"
#include "storage/sqlite.h"
#include "views/view_settings.h"

namespace km::views {

struct UncategorizedTitle {
  std::string title;
  std::string app;
  int64_t seconds = 0;
};

// Uncategorised seconds, one entry per activity piece (not merged).
struct UncategorizedRows {
  std::vector<std::pair<std::string, int64_t>> apps;
  std::vector<std::pair<std::string, int64_t>> domains;  // pieces with a domain only
  std::vector<UncategorizedTitle> titles;                // pieces with a title only
  int64_t total_seconds = 0;                             // every piece once

  // Appends another day's rows and adds its total.
  void append(UncategorizedRows&& other);
};

struct UncategorizedItem {
  std::string kind;  // "app", "domain" or "title"
  std::string value;
  std::optional<std::string> app;  // the application of a "title" item
  int64_t seconds = 0;
  bool operator==(const UncategorizedItem&) const = default;
};

struct CompiledCategory;
struct DayCategories;
class CategoryMemo;
struct DeviceBucketIds;

// The uncategorised active pieces of one logical day of every device: per piece its
// application, its title (when not empty) and its domain (when not empty). Only start_of_day of
// the settings is used. Loads and compiles the categories itself.
Result<UncategorizedRows> collect_uncategorized(sqlite::Connection& conn, std::string_view date,
                                                const ViewSettings& settings);

// The same with the devices listed and the categories compiled once for the whole request; the
// memo asks the categorizer once per distinct (application, title, domain).
Result<UncategorizedRows> collect_uncategorized(sqlite::Connection& conn, std::string_view date,
                                                const ViewSettings& settings,
                                                const std::vector<DeviceBucketIds>& devices,
                                                CategoryMemo& memo);

// The rows of several logical days, appended in order, with the devices listed once and one
// memo over the given categories (load_day_categories).
Result<UncategorizedRows> collect_uncategorized_days(sqlite::Connection& conn,
                                                     const std::vector<std::string>& days,
                                                     const ViewSettings& settings,
                                                     const DayCategories& categories);

// Merges the rows per application, per domain and per (title, application), orders the items by
// seconds (largest first), then kind (app, domain, title), then value and, for equal titles, the
// application (byte order), and keeps the first n. The lists of rows are consumed.
std::vector<UncategorizedItem> top_uncategorized_items(UncategorizedRows& rows, size_t n);

// How many items the list and the category suggestions show.
inline constexpr size_t kUncategorizedTopN = 10;

}  // namespace km::views
