#include "ipc/view_state_message.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "util/json_members.h"
#include "util/json_parse.h"

namespace km::ipc {
namespace {

// Written as a JSON string, the state's quotes and backslashes take two bytes each; the braces
// and the member's name take the rest.
constexpr size_t kMessageLimit = 2 * kViewStateLimit + 64;

std::unexpected<std::string> invalid() {
  return std::unexpected(
      std::string("invalid message: expected {keep: text of an object} or {restore: true}"));
}

std::unexpected<std::string> too_large() {
  return std::unexpected(
      fmt::format("invalid message: view state larger than {} bytes", kViewStateLimit));
}

std::unexpected<std::string> too_deep() {
  return std::unexpected(
      fmt::format("invalid message: nested deeper than {} levels", util::kJsonMaxDepth));
}

}  // namespace

std::expected<ViewStateMessage, std::string> read_view_state_message(std::string_view text) {
  // Refused before it is read: the page hands its state over every few seconds.
  if (text.size() > kMessageLimit) return too_large();
  auto members = util::split_json_object(text, util::kJsonMaxDepth);
  if (!members) return members.error() == util::JsonSplitError::TooDeep ? too_deep() : invalid();
  if (members->size() != 1) return invalid();
  const util::JsonMemberText& member = members->front();
  if (member.key == "restore") {
    if (member.value_text != "true") return invalid();
    return RestoreViewState{};
  }
  if (member.key != "keep") return invalid();
  // One string token: read without recursion.
  auto written = nlohmann::json::parse(member.value_text, nullptr, false);
  if (!written.is_string()) return invalid();
  std::string state = written.get<std::string>();
  if (state.size() > kViewStateLimit) return too_large();
  // The object's members lie one level below it, as a call's arguments' members do. The split
  // checks the brackets; the whole text must also read as JSON when it goes back. Neither
  // recurses or builds a value.
  auto state_members = util::split_json_object(state, util::kJsonMaxDepth - 1);
  if (!state_members) {
    return state_members.error() == util::JsonSplitError::TooDeep ? too_deep() : invalid();
  }
  if (!nlohmann::json::accept(state)) return invalid();
  return KeepViewState{std::move(state)};
}

}  // namespace km::ipc
