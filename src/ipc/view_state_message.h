// The page's view-state message as the host receives it: {"keep": text} hands over the JSON
// text of the state of the page's screens, {"restore": true} asks for the text kept last.
//
// The state travels as text because the engine carries an object's members in an order of its
// own: the page gets back exactly the text it handed over, member order and numbers as they
// were. Pure; callable from any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace km::ipc {

// The most a kept state may hold, in bytes of its JSON text.
inline constexpr size_t kViewStateLimit = 256 * 1024;

struct KeepViewState {
  std::string state;  // the JSON text of an object, as the page wrote it
};
struct RestoreViewState {};
using ViewStateMessage = std::variant<KeepViewState, RestoreViewState>;

// Refused with the text the page is answered:
// - "invalid message: expected {keep: text of an object} or {restore: true}" for anything but
//   an object holding exactly one of the two, the text that of a well-formed JSON object;
// - "invalid message: nested deeper than 128 levels" when the state's arrays and objects nest
//   deeper than a call's arguments may (the state's own braces are its first level);
// - "invalid message: view state larger than 262144 bytes".
std::expected<ViewStateMessage, std::string> read_view_state_message(std::string_view text);

}  // namespace km::ipc
