#include "support/activity_db.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "model/database.h"
#include "support/db_fixture.h"
#include "util/civil_date.h"

namespace km::testing {

int64_t utc_secs(int64_t year, unsigned month, unsigned day, int hour, int minute, int second) {
  return util::days_from_civil({year, month, day}) * 86400 + hour * 3600 + minute * 60 + second;
}

std::string window_data(std::string_view app, std::string_view title) {
  return nlohmann::json{{"app", app}, {"title", title}}.dump();
}
std::string web_data(std::string_view domain, std::string_view title) {
  return nlohmann::json{{"domain", domain}, {"title", title}}.dump();
}
std::string afk_data(std::string_view status) { return nlohmann::json{{"status", status}}.dump(); }

ActivityDb::ActivityDb() : conn_(must(model::open_database(dir_.path()))) {}

std::string ActivityDb::window_bucket(std::string_view device) {
  return fmt::format("kestrowmark-window_{}", device);
}
std::string ActivityDb::afk_bucket(std::string_view device) {
  return fmt::format("kestrowmark-afk_{}", device);
}
std::string ActivityDb::web_bucket(std::string_view device) {
  return fmt::format("kestrowmark-web_{}", device);
}

void ActivityDb::add_device(std::string_view device) {
  const std::pair<std::string, const char*> buckets[] = {{window_bucket(device), "currentwindow"},
                                                         {afk_bucket(device), "afkstatus"},
                                                         {web_bucket(device), "web.tabs"}};
  for (const auto& [id, type] : buckets) {
    must(conn_.run("INSERT INTO buckets (id, type, created) VALUES (?1, ?2, ?3)", id,
                   std::string_view(type), std::string_view("2024-01-01T00:00:00Z")));
  }
}

void ActivityDb::add_event(std::string_view bucket, int64_t start, int64_t end,
                           std::string_view data) {
  must(conn_.run("INSERT INTO events (bucket_id, starttime, endtime, data) VALUES (?1, ?2, ?3, ?4)",
                 bucket, start, end, data));
}

void ActivityDb::set_setting(std::string_view key, std::string_view value) {
  must(
      conn_.run("INSERT INTO settings (key, value) VALUES (?1, ?2) "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                key, value));
}

void ActivityDb::delete_setting(std::string_view key) {
  must(conn_.run("DELETE FROM settings WHERE key = ?1", key));
}

int64_t ActivityDb::add_note(int64_t created_at, std::string_view body,
                             std::optional<std::string_view> tags_json) {
  must(conn_.run("INSERT INTO manual_notes (created_at, body, tags) VALUES (?1, ?2, ?3)",
                 created_at, body, tags_json));
  return conn_.last_insert_rowid();
}

void ActivityDb::add_screenshot(int64_t captured_at_ms, std::optional<std::string_view> app,
                                std::optional<std::string_view> analysis) {
  must(conn_.run(
      "INSERT INTO screenshots (captured_at, path, scope, monitor, app, title, analysis, "
      "analyzed_at) VALUES (?1, ?2, 'window', NULL, ?3, NULL, ?4, NULL)",
      captured_at_ms, fmt::format("screenshots/x/{}.webp", captured_at_ms), app, analysis));
}

void ActivityDb::add_input_metric(int64_t started_ms, int64_t ended_ms, int64_t keys,
                                  int64_t clicks, int64_t move_px) {
  must(
      conn_.run("INSERT INTO input_metrics (started_at, ended_at, key_count, click_count, "
                "move_px) VALUES (?1, ?2, ?3, ?4, ?5)",
                started_ms, ended_ms, keys, clicks, move_px));
}

void ActivityDb::add_timer(int64_t start, std::optional<int64_t> end, std::string_view tag) {
  must(
      conn_.run("INSERT INTO timer_sessions (start, end, tag, note, created_at) "
                "VALUES (?1, ?2, ?3, NULL, ?1)",
                start, end, tag));
}

}  // namespace km::testing
