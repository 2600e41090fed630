#include "ipc/call_context.h"

#include <fmt/format.h>

#include <vector>

#include "util/json_members.h"
#include "util/json_parse.h"

namespace km::ipc {

CallContext::CallContext(std::string command, Payload payload, std::shared_ptr<app::App> app)
    : command_(std::move(command)), payload_(std::move(payload)), app_(std::move(app)) {}

namespace {

struct ParsedArguments {
  Json value;
  std::optional<std::string> error;
  // Top-level keys whose member is repeated or holds a repeated member.
  std::set<std::string, std::less<>> repeated;
};

ParsedArguments parse_arguments(std::string_view text) {
  ParsedArguments parsed;
  // Keys of the objects being read, innermost last; the top-level member being read.
  std::vector<std::set<std::string>> open_objects;
  std::string top_level_key;
  bool too_deep = false;
  auto watch = [&](int depth, Json::parse_event_t event, Json& value) {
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
        const auto& key = value.get_ref<const std::string&>();
        if (depth == 1) top_level_key = key;
        if (!open_objects.empty() && !open_objects.back().insert(key).second) {
          parsed.repeated.insert(top_level_key);
        }
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    parsed.value = Json::parse(text, watch);
    if (too_deep) {
      parsed.value = nullptr;
      parsed.error =
          fmt::format("the arguments are nested deeper than {} levels", util::kJsonMaxDepth);
    }
  } catch (const nlohmann::json::exception& error) {
    parsed.value = nullptr;
    parsed.error = fmt::format("the arguments are not valid JSON: {}", error.what());
  }
  return parsed;
}

}  // namespace

void CallContext::parse() {
  parsed_ = true;
  const auto* json_text = std::get_if<JsonText>(&payload_);
  if (json_text == nullptr || json_text->text.empty()) return;

  auto whole = parse_arguments(json_text->text);
  if (!whole.error) {
    value_ = std::move(whole.value);
    repeated_ = std::move(whole.repeated);
    return;
  }
  // One unreadable argument (a lone surrogate, say) leaves the others readable: each member is
  // read on its own, and only the one that fails is refused, under its own name.
  auto members = util::split_json_object(json_text->text, util::kJsonMaxDepth);
  if (!members) {
    parse_error_ = std::move(whole.error);
    return;
  }
  value_ = Json::object();
  for (const auto& member : *members) {
    std::string single = fmt::format("{{{}:{}}}", member.key_text, member.value_text);
    auto one = parse_arguments(single);
    if (value_.contains(member.key) || unreadable_.contains(member.key)) {
      repeated_.insert(member.key);
    }
    if (one.error) {
      unreadable_.insert_or_assign(member.key, std::move(*one.error));
      continue;
    }
    repeated_.insert(one.repeated.begin(), one.repeated.end());
    for (auto& [key, value] : one.value.items()) value_[key] = std::move(value);
  }
}

std::expected<const Json*, std::string> CallContext::member(std::string_view key) {
  if (std::holds_alternative<RawBytes>(payload_)) {
    return std::unexpected(fmt::format(
        "expected a value for the key `{}`, but the call carried a bytes payload", key));
  }
  if (!parsed_) parse();
  if (parse_error_) return std::unexpected(*parse_error_);
  if (auto unreadable = unreadable_.find(key); unreadable != unreadable_.end()) {
    return std::unexpected(
        fmt::format("the value of `{}` is unreadable: {}", key, unreadable->second));
  }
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
