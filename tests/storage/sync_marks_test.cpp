#include <gtest/gtest.h>

#include "model/database.h"
#include "storage/bucket_ids.h"
#include "storage/dirty_days.h"
#include "storage/settings_repo.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace km::storage {
namespace {

using km::testing::must;
using Days = std::vector<std::string>;

TEST(DeviceOfBucket, PrefixOfTheTypeThenTheDevice) {
  struct Case {
    const char* id;
    const char* type;
    std::optional<std::string> device;
  };
  const Case cases[] = {
      {"kestrowmark-window_PC_2", "currentwindow", "PC_2"},
      {"kestrowmark-afk_PC", "afkstatus", "PC"},
      {"kestrowmark-web_PC", "web.tabs", "PC"},
      {"kestrowmark-window_", "currentwindow", std::nullopt},
      {"kestrowmark-afk_PC", "currentwindow", std::nullopt},
      {"Kestrowmark-web_PC", "web.tabs", std::nullopt},
      {"kestrowmark-window_PC", "other", std::nullopt},
      {"kestrowmark-window_PC", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(device_of_bucket(c.id, c.type), c.device) << c.id;
}

TEST(CollectorBucketIds, NameTheDeviceAndReadBack) {
  EXPECT_EQ(collector_bucket_id(BucketKind::Window, "PC_2"), "kestrowmark-window_PC_2");
  EXPECT_EQ(collector_bucket_id(BucketKind::Afk, "PC"), "kestrowmark-afk_PC");
  EXPECT_EQ(collector_bucket_id(BucketKind::Web, "PC"), "kestrowmark-web_PC");
  for (BucketKind kind : kBucketKinds) {
    const std::string id = collector_bucket_id(kind, "PC-A");
    EXPECT_EQ(device_of_bucket(id, bucket_type(kind)), "PC-A") << id;
    EXPECT_EQ(device_of_collector_bucket(id), "PC-A") << id;
  }
  // By the prefix alone, whatever the type stored beside the id.
  const std::pair<const char*, std::optional<std::string>> ids[] = {
      {"kestrowmark-afk_PC", "PC"},       {"kestrowmark-window_x_y", "x_y"},
      {"kestrowmark-web_", std::nullopt}, {"Kestrowmark-web_PC", std::nullopt},
      {"kestrowmark-PC", std::nullopt},   {"", std::nullopt},
  };
  for (const auto& [id, device] : ids) EXPECT_EQ(device_of_collector_bucket(id), device) << id;
}

class DirtyDaysTest : public km::testing::DataDirTest {
 protected:
  void SetUp() override { conn_ = must(model::open_database(data_dir())); }
  std::optional<std::string> stored() {
    return must(storage::get_setting(conn_, "sync_dirty_days"));
  }
  void store(const std::string& text) {
    must(storage::set_setting(conn_, "sync_dirty_days", text));
  }
  sqlite::Connection conn_;
};

TEST_F(DirtyDaysTest, MarkingKeepsASortedSetWithoutRepeats) {
  struct Case {
    std::optional<std::string> before;
    Days marked;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {std::nullopt, {"2025-03-09"}, R"(["2025-03-09"])"},
      {R"(["2025-03-05"])",
       {"2025-03-09", "2025-03-01", "2025-03-09"},
       R"(["2025-03-01","2025-03-05","2025-03-09"])"},
      {std::nullopt, {}, std::nullopt},
      {"not json", {"2025-03-09"}, R"(["2025-03-09"])"},
      {R"(["b", 7])", {"a"}, R"(["a"])"},
  };
  for (const auto& c : cases) {
    must(conn_.execute("DELETE FROM settings WHERE key = 'sync_dirty_days'"));
    if (c.before) store(*c.before);
    must(mark_dirty_days(conn_, c.marked));
    EXPECT_EQ(stored(), c.after) << c.before.value_or("(absent)");
  }
}

TEST_F(DirtyDaysTest, ReadingAndClearing) {
  store(R"(["2025-03-01", 7])");
  EXPECT_EQ(must(read_dirty_days(conn_)), Days{});
  store(R"([ "b", "a", "a" ])");
  EXPECT_EQ(must(read_dirty_days(conn_)), (Days{"b", "a", "a"}));
  must(clear_dirty_days(conn_, {"x"}));
  EXPECT_EQ(stored(), R"(["b","a","a"])");
  store(R"(["2025-03-01","2025-03-04"])");
  must(clear_dirty_days(conn_, {"2025-03-01"}));
  EXPECT_EQ(stored(), R"(["2025-03-04"])");
  must(conn_.execute("DELETE FROM settings WHERE key = 'sync_dirty_days'"));
  must(clear_dirty_days(conn_, {"2025-03-01"}));
  EXPECT_EQ(stored(), "[]");
}

TEST_F(DirtyDaysTest, DaysMarkedBetweenAReadAndItsClearSurvive) {
  store(R"(["2025-03-01"])");
  const Days read = must(read_dirty_days(conn_));
  must(mark_dirty_days(conn_, {"2025-03-04"}));
  must(clear_dirty_days(conn_, read));
  EXPECT_EQ(stored(), R"(["2025-03-04"])");
}

}  // namespace
}  // namespace km::storage
