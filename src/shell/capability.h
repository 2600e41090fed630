// The grant of the page: which of the desktop shell's own commands ("plugin:<name>|<command>")
// the page in the window "main" may call. The program's own commands are not gated.
#pragma once

#include <span>
#include <string_view>

#include "util/app_error.h"

namespace km::shell {

// The label of the one window; every grant names it.
inline constexpr std::string_view kMainWindowLabel = "main";

// The allowed shell commands, sorted.
std::span<const std::string_view> granted_shell_commands();

// Whether the name is of the "plugin:<name>|<command>" form of the shell's commands.
bool is_shell_command(std::string_view name);

// Success when the window may call the shell command; otherwise the refusal text:
// "Command {} not allowed by ACL" for a command of a known plug-in outside the grant or from
// another window, "Command {} not found" for a plug-in nothing provides.
Result<void> check_shell_command(std::string_view name, std::string_view window_label);

// The opener's scope: "mailto:*", "tel:*", "http://*" and "https://*".
bool opener_url_allowed(std::string_view url);

}  // namespace km::shell
