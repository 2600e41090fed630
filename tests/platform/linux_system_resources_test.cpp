#include "platform/linux/linux_system_resources.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace km::platform::linux_os {
namespace {

TEST(LinuxSystemResources, ReportsThisMachinesFigures) {
  auto resources = make_linux_system_resources();
  km::testing::TempDir dir;
  auto free_bytes = resources->free_disk_bytes(dir.path());
  ASSERT_TRUE(free_bytes) << free_bytes.error().detail;
  EXPECT_GT(*free_bytes, 0u);

  auto missing = resources->free_disk_bytes(dir.path() / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().detail, std::system_category().message(ENOENT));

  auto memory = resources->total_memory_bytes();
  ASSERT_TRUE(memory);
  EXPECT_GT(*memory, uint64_t{64} << 20);
}

}  // namespace
}  // namespace km::platform::linux_os
