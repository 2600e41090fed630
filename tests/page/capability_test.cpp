#include "page/capability.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace km::page {
namespace {

const CallOrigin kPage{"main", "kestrowmark://app/index.html"};

TEST(Capabilities, ExactlyThePagesShellCommandsAreGranted) {
  const std::vector<std::string_view> expected = {"plugin:clipboard-manager|write_text",
                                                  "plugin:dialog|message",
                                                  "plugin:dialog|open",
                                                  "plugin:dialog|save",
                                                  "plugin:event|listen",
                                                  "plugin:event|unlisten",
                                                  "plugin:opener|open_url",
                                                  "plugin:window|is_minimized",
                                                  "plugin:window|is_visible"};
  auto granted = granted_shell_commands();
  EXPECT_EQ(std::vector<std::string_view>(granted.begin(), granted.end()), expected);
  for (auto name : expected) EXPECT_EQ(shell_command_refusal(name, kPage), std::nullopt) << name;
}

TEST(Capabilities, EverythingElseIsRefusedByName) {
  for (const char* name :
       {"plugin:window|set_title", "plugin:window|hide", "plugin:window|title",
        "plugin:clipboard-manager|read_text", "plugin:event|emit", "plugin:app|version",
        "plugin:opener|reveal_item_in_dir", "plugin:updater|install", "plugin:autostart|enable",
        "plugin:global-shortcut|register", "plugin:deep-link|get_current",
        "plugin:notification|notify", "plugin:dialog|ask", "plugin:EVENT|listen",
        "plugin:event|listen "}) {
    EXPECT_EQ(shell_command_refusal(name, kPage),
              fmt::format("Command {} not allowed by ACL", name))
        << name;
  }
}

TEST(Capabilities, OnlyTheMainWindowShowingTheApplicationsPage) {
  const CallOrigin refused[] = {{"other", "kestrowmark://app/index.html"},
                                {"main", "https://example.com/"},
                                {"main", "http://localhost:1420/"}};
  for (const auto& origin : refused) {
    EXPECT_TRUE(shell_command_refusal("plugin:event|listen", origin, false)) << origin.page_url;
  }
  EXPECT_EQ(shell_command_refusal("plugin:event|listen", {"main", "http://localhost:1420/"}, true),
            std::nullopt);
}

TEST(Capabilities, OpenerScope) {
  for (const char* url :
       {"https://example.com/notes", "http://x", "mailto:a@b.c", "tel:+123", "https://"}) {
    EXPECT_TRUE(opener_url_allowed(url)) << url;
  }
  for (const char* url : {"file:///etc/passwd", "HTTPS://example.com", "javascript:alert(1)",
                          "ftp://x", " https://x", "smb://host/share", ""}) {
    EXPECT_FALSE(opener_url_allowed(url)) << url;
  }
}

}  // namespace
}  // namespace km::page

namespace km::page {
namespace {

TEST(Capabilities, CheckByWindowLabelAlone) {
  EXPECT_TRUE(check_shell_command("plugin:dialog|open", "main"));
  auto other_window = check_shell_command("plugin:dialog|open", "second");
  ASSERT_FALSE(other_window);
  EXPECT_EQ(other_window.error().detail, "Command plugin:dialog|open not allowed by ACL");
  EXPECT_EQ(check_shell_command("plugin:app|version", "main").error().detail,
            "Command plugin:app|version not allowed by ACL");
}

}  // namespace
}  // namespace km::page
