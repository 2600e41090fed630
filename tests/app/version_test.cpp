// The one version of the program: the build's project version, as the back end reports it, in
// its numeric form and in the page's package description.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/app_config.h"
#include "app/app_info.h"

namespace km::app {
namespace {

TEST(ProgramVersion, EveryFormAgreesWithTheBuild) {
  const AppConfig& config = app_config();
  EXPECT_EQ(config.version, kProjectVersion);
  const SemanticVersion& number = config.package_version;
  EXPECT_EQ(fmt::format("{}.{}.{}", number.major, number.minor, number.patch), config.version);
  EXPECT_EQ(get_app_info()["version"], std::string(config.version));

  // The page's package.json is npm's metadata; nothing reads its version, but it must not tell
  // another one.
  std::ifstream file(std::string(KM_SOURCE_DIR) + "/ui/package.json");
  ASSERT_TRUE(file);
  const auto package = nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(package.is_object());
  EXPECT_EQ(package.value("version", ""), std::string(config.version));
}

}  // namespace
}  // namespace km::app
