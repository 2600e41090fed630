// A chat prompt, its JSON forms on the wire, and the event stream of a streamed answer.
//
// Pure values and a parser that keeps only the bytes of an unfinished event; none of them is
// thread-safe, none is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/error.h"

namespace km::llm {

struct ChatMessage {
  std::string role;
  std::string content;
  // Image URLs (data URLs from the callers), in order.
  std::vector<std::string> images;
  bool operator==(const ChatMessage&) const = default;
};

// {"content": text, "role": role}, or with images the content as a text part followed by one
// image part per image.
nlohmann::json chat_message_to_json(const ChatMessage& message);

// The body of a streamed chat request: cache_prompt, messages, n_predict, stream and
// stream_options asking for the usage report.
std::string chat_request_body(const std::vector<ChatMessage>& messages, uint32_t n_predict);

// The body of a tokenize request for one text.
std::string tokenize_request_body(std::string_view content);

struct ChatStreamResult {
  std::string text;
  uint32_t prompt_tokens = 0;
  uint32_t completion_tokens = 0;
  FinishReason finish_reason = FinishReason::Other;
  bool operator==(const ChatStreamResult&) const = default;
};

// The most bytes one event may hold, its closing blank line aside. A real event carries a few
// tokens of text, or the finish and usage report, and stays well under a few kilobytes; the
// bound keeps one that never ends from growing without limit.
inline constexpr size_t kMaxEventBytes = size_t{1} << 20;

// Reads the server-sent events of a chat answer from raw network chunks. Events end at two
// line feeds (only those: "\r\n\r\n" does not end one); a data line "[DONE]" ends the answer;
// a chunk with an "error" member (the server's report of a generation that failed mid-way)
// ends it as a failure; malformed lines are skipped. Only complete events are decoded, so a
// character split between two chunks stays whole. An event larger than kMaxEventBytes, or a
// data line nested deeper than util::kJsonMaxDepth, is refused: it ends the answer as a broken
// reply, whatever came before it. Where the network cuts the bytes makes no difference.
class ChatEventStream {
 public:
  // The bound is kMaxEventBytes; a smaller one lets a test reach it with small inputs.
  explicit ChatEventStream(size_t max_event_bytes = kMaxEventBytes)
      : max_event_bytes_(max_event_bytes) {}
  // Adds a network chunk; true once the answer has ended with "[DONE]" or an error event
  // (later bytes are ignored).
  bool feed(std::string_view bytes);
  bool done() const { return done_; }
  // True once any byte of the body arrived; an empty body was no answer at all.
  bool received_any() const { return received_any_; }
  // The server's text of an error event that ended the answer; the text so far is no answer.
  const std::optional<std::string>& server_error() const { return server_error_; }
  // Why an event was refused, when one was; the text so far is no answer.
  const std::optional<std::string>& refusal() const { return refusal_; }
  const ChatStreamResult& result() const { return result_; }
  ChatStreamResult take_result() { return std::move(result_); }

 private:
  void handle_event(std::string_view event);
  void handle_chunk(const nlohmann::json& chunk);
  void refuse(std::string reason);

  size_t max_event_bytes_;
  std::string buffer_;
  ChatStreamResult result_;
  std::optional<std::string> server_error_;
  std::optional<std::string> refusal_;
  bool done_ = false;
  bool received_any_ = false;
};

}  // namespace km::llm
