// The screenshots table: one row per saved image, the file named by `path` relative to the data
// folder. The collector inserts the rows, the rest of the program reads, annotates and deletes
// them: all of it through this file.
//
// Free functions over the open connection; the caller holds the Db lock. Times are Unix
// milliseconds; ranges are half-open [from, to).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "storage/sqlite.h"

namespace km::storage {

struct ScreenshotRecord {
  int64_t id = 0;
  int64_t captured_at = 0;
  std::string path;
  std::string scope;  // "active_window" or "all_monitors"
  std::optional<int64_t> monitor;
  std::optional<std::string> app;
  std::optional<std::string> title;
  std::optional<std::string> analysis;
  std::optional<int64_t> analyzed_at;
  bool operator==(const ScreenshotRecord&) const = default;
};

// The fields of a new row, as the collector knows them when the image is written.
struct NewScreenshot {
  int64_t captured_at = 0;
  std::string path;
  std::string scope;
  std::optional<int64_t> monitor;
  std::optional<std::string> app;
  std::optional<std::string> title;
};

// The program's name and the title are stored as UTF-8, ill-formed bytes as U+FFFD.
Result<void> insert_screenshot(sqlite::Connection& conn, const NewScreenshot& row);

// Rewrites the program names and titles that are not UTF-8 (stored raw by earlier versions
// from a file name in another encoding) as insert_screenshot writes them; returns the rows
// changed. Until then no read over such a row succeeds.
Result<int64_t> repair_screenshot_texts(sqlite::Connection& conn);

Result<std::vector<ScreenshotRecord>> screenshots_in_range(sqlite::Connection& conn, int64_t from,
                                                           int64_t to);
// Captured strictly before the cutoff, ascending.
Result<std::vector<ScreenshotRecord>> screenshots_before(sqlite::Connection& conn, int64_t cutoff);

Result<void> set_screenshot_analysis(sqlite::Connection& conn, int64_t id,
                                     const std::string& analysis, int64_t analyzed_at);

Result<int64_t> delete_all_screenshots(sqlite::Connection& conn);
Result<int64_t> delete_screenshots_range(sqlite::Connection& conn, int64_t from, int64_t to);
// One delete per id, in order; returns the rows deleted.
Result<int64_t> delete_screenshot_rows(sqlite::Connection& conn, std::span<const int64_t> ids);

}  // namespace km::storage
