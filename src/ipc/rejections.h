// The dispatcher's own rejection texts, for calls that never reach their body. A failed body
// answers with its error's own text (code, colon, message) instead.
#pragma once

#include <string>
#include <string_view>

namespace km::ipc {

// "Command {name} not found"
std::string not_found_text(std::string_view command);
// A call from a page that is not the application's own.
std::string foreign_origin_text(std::string_view command);
// A managed state object of the command (named by its key, such as "db" or "AppState") is not
// registered.
std::string missing_state_text(std::string_view command, std::string_view key);
// An argument that is absent or does not decode; `message` says why.
std::string argument_text(std::string_view command, std::string_view key, std::string_view message);
// The result could not be written as JSON.
std::string encoding_text(std::string_view command, std::string_view message);
// The call was dropped before it was answered (its task never ran).
std::string dropped_text(std::string_view command);
// The body failed in a way it did not report (a library exception it let escape).
std::string body_crashed_text(std::string_view command, std::string_view message);

}  // namespace km::ipc
