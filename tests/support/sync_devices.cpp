#include "support/sync_devices.h"

#include <fstream>
#include <sstream>

#include "storage/own_device.h"
#include "storage/settings_repo.h"
#include "support/db_fixture.h"
#include "sync/folder.h"

namespace km::sync::testing {

using km::testing::must;

Device::Device(std::string name)
    : name_(std::move(name)), files_(std::make_unique<km::testing::ActivityDb>()) {
  db_ = std::make_shared<app::Db>(files_->release());
  set(std::string(storage::kOwnDeviceKey), name_);
}

Result<SyncOutcome> Device::pass(int64_t now_secs) {
  auto env = as_self();
  util::ManualClock clock;
  clock.set_secs(now_secs);
  return run_sync(*db_, clock);
}

void Device::sql(const std::string& statements) {
  auto guard = db_->lock();
  must(guard->execute(statements));
}

int64_t Device::count(const std::string& query) {
  auto guard = db_->lock();
  return km::testing::query_int(guard.conn(), query);
}

int64_t Device::seconds_in(const std::string& bucket, int64_t from, int64_t to) {
  auto guard = db_->lock();
  auto stmt = must(
      guard->query("SELECT COALESCE(SUM(MIN(endtime, ?3) - MAX(starttime, ?2)), 0) FROM events "
                   "WHERE bucket_id = ?1 AND starttime < ?3 AND endtime > ?2",
                   bucket, from, to));
  must(stmt.step());
  return stmt.column_int64(0);
}

void Device::set(const std::string& key, const std::string& value) {
  auto guard = db_->lock();
  must(storage::set_setting(guard.conn(), key, value));
}

std::optional<std::string> Device::get(const std::string& key) {
  auto guard = db_->lock();
  return must(storage::get_setting(guard.conn(), key));
}

void Device::add_buckets(std::optional<std::string> device) {
  const std::string d = device.value_or(name_);
  auto guard = db_->lock();
  must(
      guard->run("INSERT OR IGNORE INTO buckets (id, type, created) VALUES (?1, 'currentwindow', "
                 "'1700000000'), (?2, 'afkstatus', '1700000000'), (?3, 'web.tabs', '1700000000')",
                 km::testing::ActivityDb::window_bucket(d), km::testing::ActivityDb::afk_bucket(d),
                 km::testing::ActivityDb::web_bucket(d)));
}

void Device::add_event(const std::string& bucket, int64_t start, int64_t end,
                       const std::string& data) {
  auto guard = db_->lock();
  must(
      guard->run("INSERT INTO events (bucket_id, starttime, endtime, data) VALUES (?1, ?2, ?3, ?4)",
                 bucket, start, end, data));
}

std::string window_of(const std::string& device) {
  return km::testing::ActivityDb::window_bucket(device);
}

void enable_sync(Device& device, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  write_text(folder / std::string(kMarkerFileName), std::string(kMarkerText));
  device.set("sync_enabled", "true");
  device.set("sync_folder", folder.string());
}

void TwoDeviceSyncTest::SetUp() {
  for (Device* d : {&pc1_, &pc2_}) {
    d->add_buckets();
    enable_sync(*d, shared_.path());
  }
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace km::sync::testing
