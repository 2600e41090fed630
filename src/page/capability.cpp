#include "page/capability.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace km::page {
namespace {

constexpr std::array<std::string_view, 9> kGranted = {
    "plugin:clipboard-manager|write_text",
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:opener|open_url",
    "plugin:window|is_minimized",
    "plugin:window|is_visible",
};

constexpr std::array<std::string_view, 4> kOpenerScope = {"mailto:*", "tel:*", "http://*",
                                                          "https://*"};

// A glob of literal bytes and "*" (any text, also empty).
bool glob_matches(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string refusal_text(std::string_view name) {
  return fmt::format("Command {} not allowed by ACL", name);
}

}  // namespace

std::span<const std::string_view> granted_shell_commands() { return kGranted; }

bool is_shell_command(std::string_view name) { return name.starts_with("plugin:"); }

std::optional<std::string> shell_command_refusal(std::string_view name, const CallOrigin& origin,
                                                 bool development) {
  if (is_application_page(origin.page_url, development) &&
      check_shell_command(name, origin.window_label)) {
    return std::nullopt;
  }
  return refusal_text(name);
}

Result<void> check_shell_command(std::string_view name, std::string_view window_label) {
  if (window_label == app::kMainWindowLabel &&
      std::binary_search(kGranted.begin(), kGranted.end(), name)) {
    return {};
  }
  return fail_other(refusal_text(name));
}

bool opener_url_allowed(std::string_view url) {
  return std::any_of(kOpenerScope.begin(), kOpenerScope.end(),
                     [&](std::string_view pattern) { return glob_matches(pattern, url); });
}

}  // namespace km::page
