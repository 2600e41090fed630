#include "updater/version.h"

#include <gtest/gtest.h>

namespace km::updater {
namespace {

TEST(SemVer, ReadsStrictVersionsOnly) {
  struct Case {
    const char* text;
    const char* canonical;  // null: refused
  };
  const Case cases[] = {
      {"1.2.3", "1.2.3"},
      {"0.0.0", "0.0.0"},
      {"1.0.3-beta.1", "1.0.3-beta.1"},
      {"1.0.2+5", "1.0.2+5"},
      {"1.0.2-rc-1.x+build.007", "1.0.2-rc-1.x+build.007"},
      {"1.2", nullptr},
      {"1.2.3.4", nullptr},
      {"01.2.3", nullptr},
      {"1.2.3-01", nullptr},
      {"1.2.3-", nullptr},
      {"1.2.3+", nullptr},
      {"1.2.3-a..b", nullptr},
      {"1.2.3-a_b", nullptr},
      {"v1.2.3", nullptr},  // the manifest drops leading "v", the reader does not
      {" 1.2.3", nullptr},
      {"18446744073709551616.0.0", nullptr},
  };
  for (const auto& c : cases) {
    auto version = parse_semver(c.text);
    if (c.canonical == nullptr) {
      EXPECT_FALSE(version) << c.text;
    } else {
      ASSERT_TRUE(version) << c.text;
      EXPECT_EQ(semver_text(*version), c.canonical);
    }
  }
}

TEST(SemVer, OrdersByPrecedenceThenBuildMetadata) {
  // Each is smaller than the next.
  const char* ascending[] = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0",         "1.0.0+1",
      "1.0.0+1.a",   "1.0.0+2",       "1.0.0+10",
      "1.0.0+a",     "1.0.2-rc.1",    "1.0.2",
      "1.0.2+1",     "1.0.3-beta.1",  "1.0.10",
      "1.2.0",       "2.0.0",
  };
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_semver(ascending[i]);
    auto b = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_TRUE(compare_semver(*a, *b) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare_semver(*b, *a) > 0) << ascending[i + 1] << " > " << ascending[i];
  }
  auto same = parse_semver("1.0.2");
  EXPECT_TRUE(compare_semver(*same, *parse_semver("1.0.2")) == 0);
}

}  // namespace
}  // namespace km::updater
