// A real database file with recorded activity written by plain SQL, for the view tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/sqlite.h"
#include "support/temp_dir.h"

namespace km::testing {

// Seconds of a UTC wall-clock time.
int64_t utc_secs(int64_t year, unsigned month, unsigned day, int hour, int minute, int second = 0);

// JSON event data texts as the collector writes them.
std::string window_data(std::string_view app, std::string_view title);
std::string web_data(std::string_view domain, std::string_view title);
std::string afk_data(std::string_view status);

class ActivityDb {
 public:
  // Opens (and migrates) the database in a new data folder.
  ActivityDb();

  sqlite::Connection& conn() { return conn_; }
  // Hands the connection over (for a app::Db); the helper is not used afterwards.
  sqlite::Connection release() { return std::move(conn_); }

  // The collector bucket ids of a device.
  static std::string window_bucket(std::string_view device);
  static std::string afk_bucket(std::string_view device);
  static std::string web_bucket(std::string_view device);

  // Creates the three buckets of a device.
  void add_device(std::string_view device);
  void add_event(std::string_view bucket, int64_t start, int64_t end, std::string_view data);
  void set_setting(std::string_view key, std::string_view value);
  void delete_setting(std::string_view key);
  // The `categories` setting as a JSON text.
  void set_categories(std::string_view json) { set_setting("categories", json); }
  int64_t add_note(int64_t created_at, std::string_view body,
                   std::optional<std::string_view> tags_json);
  void add_screenshot(int64_t captured_at_ms, std::optional<std::string_view> app,
                      std::optional<std::string_view> analysis);
  void add_input_metric(int64_t started_ms, int64_t ended_ms, int64_t keys, int64_t clicks,
                        int64_t move_px);
  void add_timer(int64_t start, std::optional<int64_t> end, std::string_view tag);

 private:
  TempDir dir_;
  sqlite::Connection conn_;
};

}  // namespace km::testing
