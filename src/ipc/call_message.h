// The page's call as the host receives it: {"cmd": name, "args": value}.
//
// Only the name is read here; the arguments stay text, so that the dispatcher can read each
// argument on its own and name the one that is unreadable. Pure; callable from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace km::ipc {

struct CallMessage {
  std::string command;
  // The text of "args" as written; empty when absent.
  std::string args;
};

// Refused with "invalid message: expected {cmd, args}" when the text is not an object whose
// "cmd" is a string, and with "invalid message: nested deeper than 128 levels" when brackets
// below the message nest deeper than the JSON readers' bound (the arguments' readers recurse).
std::expected<CallMessage, std::string> split_call_message(std::string_view text);

}  // namespace km::ipc
