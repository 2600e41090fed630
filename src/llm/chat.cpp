#include "llm/chat.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "util/json_parse.h"
#include "util/utf8_lossy.h"

namespace km::llm {
namespace {

std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const size_t start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(kSpace);
  return text.substr(start, end - start + 1);
}

std::string too_large(size_t bound) {
  return fmt::format("an event is larger than {} bytes", bound);
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

nlohmann::json chat_message_to_json(const ChatMessage& message) {
  if (message.images.empty()) {
    return {{"content", message.content}, {"role", message.role}};
  }
  nlohmann::json parts = nlohmann::json::array();
  parts.push_back({{"text", message.content}, {"type", "text"}});
  for (const auto& url : message.images) {
    parts.push_back({{"image_url", {{"url", url}}}, {"type", "image_url"}});
  }
  return {{"content", std::move(parts)}, {"role", message.role}};
}

std::string chat_request_body(const std::vector<ChatMessage>& messages, uint32_t n_predict) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& message : messages) list.push_back(chat_message_to_json(message));
  // The server reports the token counts of a streamed answer only when asked to.
  return dump({{"cache_prompt", true},
               {"messages", std::move(list)},
               {"n_predict", n_predict},
               {"stream", true},
               {"stream_options", {{"include_usage", true}}}});
}

std::string tokenize_request_body(std::string_view content) { return dump({{"content", content}}); }

bool ChatEventStream::feed(std::string_view bytes) {
  if (done_) return true;
  if (!bytes.empty()) received_any_ = true;
  // The bytes kept from before hold no event end; only one split by this chunk can start there.
  const size_t search_from = buffer_.empty() ? 0 : buffer_.size() - 1;
  buffer_.append(bytes);
  size_t start = 0;
  for (size_t end = buffer_.find("\n\n", search_from); end != std::string::npos && !done_;
       end = buffer_.find("\n\n", start)) {
    if (end - start > max_event_bytes_) {
      refuse(too_large(max_event_bytes_));
    } else {
      handle_event(std::string_view(buffer_).substr(start, end - start + 2));
    }
    start = end + 2;
  }
  // The rest can still become an event within the bound while it holds the event and the
  // first of its two closing line feeds, one byte more than the event itself.
  const size_t rest = buffer_.size() - start;
  const bool may_still_end =
      rest <= max_event_bytes_ || (rest == max_event_bytes_ + 1 && buffer_.back() == '\n');
  if (!done_ && !may_still_end) refuse(too_large(max_event_bytes_));
  if (done_) {
    buffer_ = std::string();
  } else {
    buffer_.erase(0, start);
  }
  return done_;
}

void ChatEventStream::refuse(std::string reason) {
  refusal_ = std::move(reason);
  done_ = true;
}

void ChatEventStream::handle_event(std::string_view raw) {
  const std::string event = util::utf8_lossy(raw);
  std::string_view rest = event;
  while (!rest.empty() && !done_) {
    const size_t newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
    if (line.ends_with('\r') && newline != std::string_view::npos) line.remove_suffix(1);
    if (line.size() < 5 || !line.starts_with("data:")) continue;
    const std::string_view data = trim_ascii_space(line.substr(5));
    if (data == "[DONE]") {
      done_ = true;
      return;
    }
    // Read without recursion and to a bounded depth: what is kept can then be walked safely.
    auto chunk = util::parse_json(data);
    if (chunk) {
      handle_chunk(*chunk);
    } else if (chunk.error().detail == util::kJsonTooDeepText) {
      refuse(fmt::format("an event is nested deeper than {} levels", util::kJsonMaxDepth));
    }
  }
}

// The text of an error member: {"message": ...} as the server sends it, a bare text, or the
// member itself written out when it has neither.
std::string error_text(const nlohmann::json& error) {
  if (error.is_string()) return error.get<std::string>();
  if (const auto* message = member(error, "message"); message && message->is_string()) {
    return message->get<std::string>();
  }
  return dump(error);
}

void ChatEventStream::handle_chunk(const nlohmann::json& chunk) {
  if (const auto* error = member(chunk, "error"); error && !error->is_null()) {
    server_error_ = error_text(*error);
    done_ = true;
    return;
  }
  if (const auto* choices = member(chunk, "choices");
      choices && choices->is_array() && !choices->empty()) {
    const auto& first = (*choices)[0];
    if (const auto* delta = member(first, "delta")) {
      if (const auto* content = member(*delta, "content"); content && content->is_string()) {
        result_.text += content->get_ref<const std::string&>();
      }
    }
    if (const auto* reason = member(first, "finish_reason"); reason && reason->is_string()) {
      const auto& name = reason->get_ref<const std::string&>();
      result_.finish_reason = name == "stop"     ? FinishReason::Stop
                              : name == "length" ? FinishReason::Length
                                                 : FinishReason::Other;
    }
  }
  if (const auto* usage = member(chunk, "usage")) {
    auto count = [&](const char* key, uint32_t& into) {
      const auto* value = member(*usage, key);
      if (!value) return;
      if (value->is_number_unsigned()) {
        into = static_cast<uint32_t>(value->get<uint64_t>());
      } else if (value->is_number_integer() && value->get<int64_t>() >= 0) {
        into = static_cast<uint32_t>(value->get<int64_t>());
      }
    };
    count("prompt_tokens", result_.prompt_tokens);
    count("completion_tokens", result_.completion_tokens);
  }
}

}  // namespace km::llm
