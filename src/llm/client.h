// The client of the local model server: token counting against a budget, and the streamed
// chat completion with its idle watchdog and cancellation.
//
// An LlmClient is a small value; copies share one HttpClient and may be used from several
// threads at once. The calls block their thread; a cancellation is noticed at the next
// wake-up, and the cancellation token is always looked at before any progress.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "llm/chat.h"
#include "llm/error.h"
#include "llm/http.h"

namespace km::llm {

struct LlmClient {
  std::string base_url;
  std::string api_key;
  std::shared_ptr<HttpClient> http;

  // A client with a new HTTP client of its own.
  static LlmClient make(std::string base_url, std::string api_key);
};

// Answers a smaller prompt, or none when it has nothing smaller left.
using Shrinker = std::function<std::optional<std::vector<ChatMessage>>()>;
Shrinker never_shrink();

using SteadyTime = std::chrono::steady_clock::time_point;

// What bounds a call besides its own limits: the caller's token and, for a generation, its
// total deadline (RequestTimeout once passed; looked at after progress).
struct CallBounds {
  std::stop_token cancel;
  std::optional<SteadyTime> deadline;
};

// True when overhead plus all counts, added with saturation, is at most the budget.
bool fits_budget(std::span<const uint32_t> counts, uint32_t overhead, uint32_t budget);

// Counts the tokens of one text with the server's tokenize call.
LlmResult<uint32_t> count_tokens(const LlmClient& client, const std::string& content,
                                 const CallBounds& bounds = {});

// Counts every message's content (one request each, in order) and shrinks until the list fits
// 64 tokens of overhead plus the counts within the budget. Errors: BudgetExhausted, Transport,
// and with bounds Cancelled and RequestTimeout.
LlmResult<std::vector<ChatMessage>> tokenize(const LlmClient& client,
                                             std::vector<ChatMessage> messages, uint32_t budget,
                                             const Shrinker& shrinker,
                                             const CallBounds& bounds = {});

// Streams one chat completion. Errors: Cancelled, Watchdog (no bytes for idle_limit once the
// answer has begun), Transport (also for an event the stream refuses), Validation with the server's
// text when an error event ends the answer, and with a deadline RequestTimeout.
LlmResult<ChatStreamResult> stream_chat(const LlmClient& client,
                                        const std::vector<ChatMessage>& messages,
                                        uint32_t n_predict, std::chrono::nanoseconds idle_limit,
                                        std::stop_token cancel,
                                        std::optional<SteadyTime> deadline = std::nullopt);

}  // namespace km::llm
