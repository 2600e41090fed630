#include "ipc/rejections.h"

#include <fmt/format.h>

#include "util/shown_text.h"

namespace km::ipc {
namespace {

constexpr size_t kShownMessageChars = 500;

}  // namespace

std::string not_found_text(std::string_view command) {
  return fmt::format("Command {} not found", command);
}

std::string foreign_origin_text(std::string_view command) {
  return fmt::format("Command {} refused: only the application's own page may call commands",
                     command);
}

std::string missing_state_text(std::string_view command, std::string_view key) {
  return fmt::format(
      "command {} needs the managed state `{}`, which is not registered: it must be registered "
      "before the command is used",
      command, key);
}

std::string argument_text(std::string_view command, std::string_view key,
                          std::string_view message) {
  // Decoders quote what they found; a huge or binary value must not come back whole.
  return fmt::format("invalid argument `{}` of command {}: {}", util::shown_text(key), command,
                     util::shown_text(message, kShownMessageChars));
}

std::string encoding_text(std::string_view command, std::string_view message) {
  return fmt::format("command {}: the result could not be encoded as JSON: {}", command, message);
}

std::string dropped_text(std::string_view command) {
  return fmt::format("command {} was dropped before it was answered", command);
}

std::string body_crashed_text(std::string_view command, std::string_view message) {
  return fmt::format("command {} failed unexpectedly: {}", command, message);
}

}  // namespace km::ipc
