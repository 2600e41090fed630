#include "storage/own_device.h"

#include <gtest/gtest.h>

#include "repo_fixture.h"
#include "storage/settings_repo.h"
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

}  // namespace
}  // namespace km::storage
