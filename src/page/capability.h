// The shell and plug-in commands the page may call. The grant is exactly what the page uses:
// event listening, two window queries, the file and message dialogs, writing clipboard text and
// opening outside addresses. Every other shell command is refused, and so is any call from
// another window than "main" or from a page that is not the application's own.
//
// Pure functions; callable from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "page/navigation_guard.h"
#include "util/app_error.h"

namespace km::page {

// The full names ("plugin:" + plug-in + "|" + command) of the granted commands, sorted.
std::span<const std::string_view> granted_shell_commands();

// A full name of a shell command: it starts with "plugin:".
bool is_shell_command(std::string_view name);

// None when the call may run: a granted command, from the window "main", showing the
// application's own page. Otherwise the refusal text "Command {name} not allowed by ACL".
std::optional<std::string> shell_command_refusal(std::string_view name, const CallOrigin& origin,
                                                 bool development = app::kDevelopmentBuild);

// The same rule without the page: success for a granted command from the window "main", the
// refusal text (as an Other error's detail) otherwise. For callers that checked the page already.
Result<void> check_shell_command(std::string_view name, std::string_view window_label);

// The opener's scope: the address matches one of "mailto:*", "tel:*", "http://*", "https://*"
// (byte for byte; "*" stands for any text).
bool opener_url_allowed(std::string_view url);

}  // namespace km::page
