// The desktop shell's own commands that the page reaches through the grant: dialogs, clipboard
// text and the URL opener. Arguments are decoded by name; a missing or ill-typed one is refused
// with a text naming the argument and the command.
#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/url_opener.h"

namespace km::commands {

// The answer to a call of the page: the JSON result, or the rejection text.
using CommandResult = std::expected<nlohmann::json, std::string>;

struct ShellFacilities {
  platform::Dialogs* dialogs = nullptr;
  platform::Clipboard* clipboard = nullptr;
  platform::UrlOpener* opener = nullptr;
};

// The answer of the named command ("plugin:dialog|open", ...), or none when the name is not
// one of these commands.
std::optional<CommandResult> run_shell_command(std::string_view name, const nlohmann::json& args,
                                               const ShellFacilities& facilities);

}  // namespace km::commands
