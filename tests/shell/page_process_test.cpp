#include "shell/page_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gio/gio.h>

namespace {

constexpr const char* kOption = "JSC_useDFGJIT";

std::optional<std::string> option_value() {
  const char* value = std::getenv(kOption);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// The option's value in what a program opened from the window would get.
std::optional<std::string> value_handed_on() {
  GAppLaunchContext* context = km::shell::new_outside_launch_context();
  gchar** environment = g_app_launch_context_get_environment(context);
  const gchar* value = g_environ_getenv(environment, kOption);
  std::optional<std::string> result = value ? std::optional<std::string>(value) : std::nullopt;
  g_strfreev(environment);
  g_object_unref(context);
  return result;
}

// The page's process gets the option unless one was chosen; a browser opened from the window gets
// the environment as the program found it.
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
    EXPECT_EQ(value_handed_on(), c.chosen) << "chosen: " << c.chosen.value_or("(none)");
  }
  if (before) {
    setenv(kOption, before->c_str(), 1);
  } else {
    unsetenv(kOption);
  }
}

}  // namespace
