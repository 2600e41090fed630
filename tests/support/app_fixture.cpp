#include "support/app_fixture.h"

#include "model/database.h"
#include "storage/settings_repo.h"
#include "support/db_fixture.h"

namespace km::testing {

void AppTest::SetUp() {
  db_ = std::make_shared<app::Db>(must(model::open_database(data_dir())));
  events_ = std::make_shared<platform::fake::RecordingEvents>();
  tray_ = std::make_shared<platform::fake::FakeTrayIcon>();
  app_ = std::make_shared<app::App>(events_, data_dir());
  app_->manage(db_);
  app_->manage<platform::TrayIcon>(tray_);
}

void AppTest::sql(const std::string& statements) {
  auto guard = db_->lock();
  must(guard.conn().execute(statements));
}

int64_t AppTest::sql_int(const std::string& query) {
  auto guard = db_->lock();
  return query_int(guard.conn(), query);
}

std::optional<std::string> AppTest::sql_text(const std::string& query) {
  auto guard = db_->lock();
  return query_text(guard.conn(), query);
}

void AppTest::set(const std::string& key, const std::string& value) {
  auto guard = db_->lock();
  must(storage::set_setting(guard.conn(), key, value));
}

}  // namespace km::testing
