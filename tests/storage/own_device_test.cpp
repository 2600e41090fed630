#include "storage/own_device.h"

#include <gtest/gtest.h>

#include "repo_fixture.h"
#include "storage/settings_repo.h"
#include "storage/sqlite.h"
#include "util/device.h"

namespace km::storage {
namespace {

using km::testing::must;
using km::testing::ScopedEnv;

class OwnDeviceTest : public km::testing::RepoTest {};

// The host name is only the first value: a database made before the name was kept takes the
// name it was always read with, and keeps it through a change of the host name.
TEST_F(OwnDeviceTest, TheFirstNameIsKeptThroughAChangeOfTheHostName) {
  {
    ScopedEnv unset("COMPUTERNAME", std::nullopt);
    const std::string host = util::device_name();
    EXPECT_EQ(must(own_device_name(conn())), host);
    EXPECT_EQ(must(get_setting(conn(), kOwnDeviceKey)), host);
  }
  must(set_setting(conn(), kOwnDeviceKey, "laptop-old"));
  ScopedEnv renamed("COMPUTERNAME", "laptop-new");
  EXPECT_EQ(must(own_device_name(conn())), "laptop-old");
  EXPECT_EQ(must(get_setting(conn(), kOwnDeviceKey)), "laptop-old");
}

// A kept value that cannot name a folder (never stored by this program) is taken anew.
TEST_F(OwnDeviceTest, AKeptNameUnfitForAFolderIsTakenAnew) {
  ScopedEnv name("COMPUTERNAME", "desk");
  for (const char* unfit : {"", "..", "a/b", "a\\b"}) {
    must(set_setting(conn(), kOwnDeviceKey, unfit));
    EXPECT_EQ(must(own_device_name(conn())), "desk") << unfit;
    EXPECT_EQ(must(get_setting(conn(), kOwnDeviceKey)), "desk") << unfit;
  }
}

// A new name takes this device's buckets and records with it and leaves a peer's alone; a name
// that cannot name a folder, or a peer's whose records are here, is refused and changes nothing.
TEST_F(OwnDeviceTest, ARenameMovesThisDevicesRecordsOnlyAndRefusesAPeersName) {
  must(set_setting(conn(), kOwnDeviceKey, "PC1"));
  must(conn().execute(
      "INSERT INTO buckets (id, type, created) VALUES "
      "('kestrowmark-window_PC1', 'currentwindow', '1'), ('kestrowmark-afk_PC1', 'afkstatus', '2'),"
      "('kestrowmark-window_PC2', 'currentwindow', '3'), ('other_PC1', 'currentwindow', '4');"
      "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES "
      "('kestrowmark-window_PC1', 10, 20, '{}'), ('kestrowmark-afk_PC1', 10, 20, '{}'),"
      "('kestrowmark-window_PC2', 10, 20, '{}'), ('other_PC1', 10, 20, '{}');"));
  const auto buckets = [&] {
    return *km::testing::query_text(
        conn(),
        "SELECT group_concat(b, ' ') FROM (SELECT bucket_id || ':' || created AS b FROM "
        "events JOIN buckets ON buckets.id = bucket_id ORDER BY b)");
  };
  const std::string before = buckets();
  for (const char* refused : {"PC2", "a/b", ""}) {
    auto renamed =
        sqlite::in_transaction(conn(), [&] { return rename_own_device(conn(), refused); });
    EXPECT_FALSE(renamed) << refused;
    EXPECT_EQ(buckets(), before) << refused;
    EXPECT_EQ(must(get_setting(conn(), kOwnDeviceKey)), "PC1");
  }
  const uint64_t renames = own_device_renames();
  must(sqlite::in_transaction(conn(), [&] { return rename_own_device(conn(), "PC1-2"); }));
  EXPECT_EQ(buckets(),
            "kestrowmark-afk_PC1-2:2 kestrowmark-window_PC1-2:1 kestrowmark-window_PC2:3 "
            "other_PC1:4");
  EXPECT_EQ(must(own_device_name(conn())), "PC1-2");
  EXPECT_EQ(own_device_renames(), renames + 1);
}

}  // namespace
}  // namespace km::storage
