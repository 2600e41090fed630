#include "ipc/call_message.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "util/json_members.h"
#include "util/json_parse.h"

namespace km::ipc {

std::expected<CallMessage, std::string> split_call_message(std::string_view text) {
  const auto invalid = std::unexpected(std::string("invalid message: expected {cmd, args}"));
  auto members = util::split_json_object(text, util::kJsonMaxDepth);
  if (!members) {
    // A well-formed call whose arguments nest too deeply is not "no call at all": say which
    // bound it broke.
    if (members.error() == util::JsonSplitError::TooDeep) {
      return std::unexpected(
          fmt::format("invalid message: nested deeper than {} levels", util::kJsonMaxDepth));
    }
    return invalid;
  }
  CallMessage message;
  bool named = false;
  // A repeated member counts as its last, as a JSON reader would take it.
  for (const auto& member : *members) {
    if (member.key == "cmd") {
      auto name = nlohmann::json::parse(member.value_text, nullptr, false);
      if (!name.is_string()) return invalid;
      message.command = name.get<std::string>();
      named = true;
    } else if (member.key == "args") {
      message.args = std::string(member.value_text);
    }
  }
  if (!named) return invalid;
  return message;
}

}  // namespace km::ipc
