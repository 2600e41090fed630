#include "ipc/call_context.h"

#include <fmt/format.h>

#include <vector>

namespace km::ipc {

CallContext::CallContext(std::string command, Payload payload, std::shared_ptr<shell::App> app)
    : command_(std::move(command)), payload_(std::move(payload)), app_(std::move(app)) {}

void CallContext::parse() {
  parsed_ = true;
  const auto* json_text = std::get_if<JsonText>(&payload_);
  if (json_text == nullptr || json_text->text.empty()) return;

  // Keys of the objects being read, innermost last; the top-level member being read.
  std::vector<std::set<std::string>> open_objects;
  std::string top_level_key;
  auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start:
        open_objects.emplace_back();
        break;
      case Event::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Event::key: {
        const auto& key = parsed.get_ref<const std::string&>();
        if (depth == 1) top_level_key = key;
        if (!open_objects.empty() && !open_objects.back().insert(key).second) {
          repeated_.insert(top_level_key);
        }
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    value_ = nlohmann::json::parse(json_text->text, watch);
  } catch (const nlohmann::json::exception& error) {
    parse_error_ = fmt::format("the arguments are not valid JSON: {}", error.what());
  }
}

std::expected<const nlohmann::json*, std::string> CallContext::member(std::string_view key) {
  if (std::holds_alternative<RawBytes>(payload_)) {
    return std::unexpected(fmt::format(
        "expected a value for the key `{}`, but the call carried a bytes payload", key));
  }
  if (!parsed_) parse();
  if (parse_error_) return std::unexpected(*parse_error_);
  if (repeated_.contains(key)) {
    return std::unexpected(
        fmt::format("the value of `{}` is unreadable: a member is given twice", key));
  }
  if (!value_.is_object()) return nullptr;
  auto found = value_.find(std::string(key));
  if (found == value_.end()) return nullptr;
  return &*found;
}

}  // namespace km::ipc
