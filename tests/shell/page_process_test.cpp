#include "shell/page_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr const char* kOption = "JSC_useDFGJIT";

std::optional<std::string> option_value() {
  const char* value = std::getenv(kOption);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(PageProcessEnvironmentTest, SetsTheCompilerOptionUnlessAlreadyChosen) {
  const std::optional<std::string> before = option_value();
  struct Case {
    std::optional<std::string> chosen;
    std::string expected;
  };
  for (const Case& c : {Case{std::nullopt, "0"}, Case{"1", "1"}, Case{"0", "0"}}) {
    if (c.chosen) {
      setenv(kOption, c.chosen->c_str(), 1);
    } else {
      unsetenv(kOption);
    }
    km::shell::prepare_page_process_environment();
    EXPECT_EQ(option_value(), c.expected) << "chosen: " << c.chosen.value_or("(none)");
  }
  if (before) {
    setenv(kOption, before->c_str(), 1);
  } else {
    unsetenv(kOption);
  }
}

}  // namespace
