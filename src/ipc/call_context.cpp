#include "ipc/call_context.h"

#include <fmt/format.h>

#include <vector>

#include "util/json_parse.h"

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
  bool too_deep = false;
  auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    using Event = Json::parse_event_t;
    switch (event) {
      case Event::object_start:
        open_objects.emplace_back();
        [[fallthrough]];
      case Event::array_start:
        // Readers of the values recurse; a bound on nesting keeps a hostile text from
        // exhausting the stack.
        if (static_cast<size_t>(depth) >= util::kJsonMaxDepth) too_deep = true;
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
    value_ = Json::parse(json_text->text, watch);
    if (too_deep) {
      value_ = nullptr;
      parse_error_ =
          fmt::format("the arguments are nested deeper than {} levels", util::kJsonMaxDepth);
    }
  } catch (const nlohmann::json::exception& error) {
    parse_error_ = fmt::format("the arguments are not valid JSON: {}", error.what());
  }
}

std::expected<const Json*, std::string> CallContext::member(std::string_view key) {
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
