#include "commands/activity_fixture.h"

#include "model/database.h"
#include "storage/bucket_repo.h"
#include "storage/settings_repo.h"
#include "util/civil_date.h"

namespace km::testing {

void ActivityDbTest::SetUp() {
  zone_ = std::make_unique<ScopedTimeZone>("UTC");
  db_ = std::make_shared<app::Db>(must(model::open_database(data_dir())));
  set("categories", kCategories);
  set("start_of_day", "04:00");
}

void ActivityDbTest::set(const std::string& key, const std::string& value) {
  auto guard = db_->lock();
  must(storage::set_setting(guard.conn(), key, value));
}

std::optional<std::string> ActivityDbTest::setting(const std::string& key) {
  auto guard = db_->lock();
  return must(storage::get_setting(guard.conn(), key));
}

int64_t ActivityDbTest::at(int64_t y, unsigned m, unsigned d, int h, int min, int s) {
  return util::days_from_civil({y, m, d}) * 86400 + h * 3600 + min * 60 + s;
}

void ActivityDbTest::device(const std::string& name, bool with_afk, bool with_web) {
  auto guard = db_->lock();
  must(storage::ensure_bucket(guard.conn(), "kestrowmark-window_" + name, "currentwindow", "t"));
  if (with_afk) {
    must(storage::ensure_bucket(guard.conn(), "kestrowmark-afk_" + name, "afkstatus", "t"));
  }
  if (with_web) {
    must(storage::ensure_bucket(guard.conn(), "kestrowmark-web_" + name, "web.tabs", "t"));
  }
}

void ActivityDbTest::event(const std::string& bucket, int64_t start, int64_t end,
                           const std::string& data) {
  run("INSERT INTO events (bucket_id, starttime, endtime, data) VALUES (?1, ?2, ?3, ?4)", bucket,
      start, end, data);
}

void ActivityDbTest::active_window(const std::string& device, int64_t start, int64_t end,
                                   const std::string& app, const std::string& title) {
  event("kestrowmark-window_" + device, start, end,
        nlohmann::json{{"app", app}, {"title", title}}.dump());
  event("kestrowmark-afk_" + device, start, end, R"({"status":"not-afk"})");
}

void ActivityDbTest::page(const std::string& device, int64_t start, int64_t end,
                          const std::string& domain, const std::string& title) {
  event("kestrowmark-web_" + device, start, end,
        nlohmann::json{{"domain", domain}, {"title", title}}.dump());
}

void ActivityDbTest::timer(int64_t start, std::optional<int64_t> end, const std::string& tag) {
  run("INSERT INTO timer_sessions (start, end, tag, note, created_at) VALUES (?1, ?2, ?3, NULL, "
      "?1)",
      start, end, tag);
}

}  // namespace km::testing
