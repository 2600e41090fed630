// Devices for sync tests: each with its own data folder and database, its name kept in it as
// this device's (and given through COMPUTERNAME while it works), in UTC; and the shared folder
// they sync through.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/db.h"
#include "support/activity_db.h"
#include "support/temp_dir.h"
#include "sync/pass.h"
#include "util/clock.h"

namespace km::sync::testing {

// 2025-03-09 12:00:00 UTC: logical day 2025-03-09 with the start of day at 04:00.
inline constexpr int64_t kNoon = 1741521600;
inline constexpr int64_t kDayStart = 1741492800;  // 2025-03-09T04:00:00Z
inline constexpr int64_t kDayEnd = kDayStart + 86400;
inline constexpr int64_t kDaySecs = 86400;

// The device's window bucket.
std::string window_of(const std::string& device);

class Device {
 public:
  explicit Device(std::string name);

  const std::string& name() const { return name_; }
  app::Db& db() { return *db_; }
  std::shared_ptr<app::Db> shared_db() { return db_; }

  // Work under COMPUTERNAME = this device's name.
  Result<SyncOutcome> pass(int64_t now_secs);
  void sql(const std::string& statements);
  int64_t count(const std::string& query);
  // Seconds of the bucket's records inside [from, to).
  int64_t seconds_in(const std::string& bucket, int64_t from, int64_t to);
  void set(const std::string& key, const std::string& value);
  std::optional<std::string> get(const std::string& key);
  // The three collector buckets of a device (this one by default).
  void add_buckets(std::optional<std::string> device = std::nullopt);
  void add_event(const std::string& bucket, int64_t start, int64_t end, const std::string& data);
  // Makes this device's name the device name while the scope lives.
  km::testing::ScopedEnv as_self() const { return km::testing::ScopedEnv("COMPUTERNAME", name_); }

 private:
  std::string name_;
  std::unique_ptr<km::testing::ActivityDb> files_;
  std::shared_ptr<app::Db> db_;
};

// A device set up to sync through the folder (made when missing, with its marker).
void enable_sync(Device& device, const std::filesystem::path& folder);

// PC1 and PC2, each with its buckets, syncing through one folder, in UTC.
class TwoDeviceSyncTest : public ::testing::Test {
 protected:
  km::testing::ScopedTimeZone utc_{"UTC"};
  km::testing::TempDir shared_;
  Device pc1_{"PC1"};
  Device pc2_{"PC2"};

  void SetUp() override;
};

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace km::sync::testing
