#include "llm/client.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace km::llm {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The longest single wait; a wait without a limit of its own still wakes now and then.
constexpr milliseconds kLongestWait{60'000};

milliseconds until(std::optional<SteadyTime> limit) {
  if (!limit) return kLongestWait;
  const auto left = std::chrono::ceil<milliseconds>(*limit - Clock::now());
  return std::clamp(left, milliseconds{0}, kLongestWait);
}

bool passed(std::optional<SteadyTime> limit) { return limit && Clock::now() >= *limit; }

// The answer has ended with "[DONE]", an error event or the end of the body. An error event
// is the server's verdict on the answer it was generating (most often that the text does not
// match the format it enforces), whatever came before it: the exchange itself worked, so it
// fails as a rejected answer carrying the server's own words, which the retry rule treats like
// a broken stream. An empty body (the server dropped the request before its first event) is no
// answer either and fails like a broken stream, instead of passing as a text. So does an event
// the stream refused (too large, nested too deeply): the server broke the reply's form.
LlmResult<ChatStreamResult> finished(ChatEventStream& events) {
  if (const auto& refusal = events.refusal()) {
    return llm_fail(LlmError::transport("/v1/chat/completions: " + *refusal));
  }
  if (const auto& error = events.server_error()) {
    return llm_fail(LlmError::validation({*error}));
  }
  if (!events.received_any()) {
    return llm_fail(LlmError::transport("/v1/chat/completions: the reply was empty"));
  }
  return events.take_result();
}

// Runs a request to its end, collecting the whole reply body.
LlmResult<std::string> fetch_all(const LlmClient& client, HttpRequest request,
                                 const CallBounds& bounds) {
  auto started = HttpExchange::start(*client.http, std::move(request));
  if (!started) return llm_fail(started.error());
  HttpExchange& exchange = **started;
  std::stop_callback wake_on_cancel(bounds.cancel, [&] { exchange.wake(); });
  std::string body;
  for (;;) {
    auto wake = exchange.wait(until(bounds.deadline));
    if (bounds.cancel.stop_requested()) return llm_fail(LlmErrorKind::Cancelled);
    body += wake.data;
    if (wake.failure) return llm_fail(LlmError::transport(*wake.failure));
    if (wake.ended) break;
    if (passed(bounds.deadline)) return llm_fail(LlmErrorKind::RequestTimeout);
  }
  if (exchange.status() >= 400 && exchange.status() <= 599) {
    return llm_fail(LlmError::transport(exchange.status_error()));
  }
  return body;
}

}  // namespace

LlmClient LlmClient::make(std::string base_url, std::string api_key) {
  return {std::move(base_url), std::move(api_key), std::make_shared<HttpClient>()};
}

Shrinker never_shrink() {
  return [] { return std::optional<std::vector<ChatMessage>>(); };
}

bool fits_budget(std::span<const uint32_t> counts, uint32_t overhead, uint32_t budget) {
  uint32_t need = overhead;
  for (uint32_t count : counts) {
    if (__builtin_add_overflow(need, count, &need)) need = std::numeric_limits<uint32_t>::max();
  }
  return need <= budget;
}

LlmResult<uint32_t> count_tokens(const LlmClient& client, const std::string& content,
                                 const CallBounds& bounds) {
  auto body = fetch_all(client,
                        {.url = client.base_url + "/tokenize",
                         .bearer = client.api_key,
                         .json_body = tokenize_request_body(content),
                         .timeout = std::nullopt},
                        bounds);
  if (!body) return llm_fail(body.error());
  const auto reply = nlohmann::json::parse(*body, nullptr, false);
  if (!reply.is_object() || !reply.contains("tokens") || !reply["tokens"].is_array()) {
    return llm_fail(
        LlmError::transport(client.base_url + "/tokenize: the reply is not a token list"));
  }
  return static_cast<uint32_t>(
      std::min<size_t>(reply["tokens"].size(), std::numeric_limits<uint32_t>::max()));
}

LlmResult<std::vector<ChatMessage>> tokenize(const LlmClient& client,
                                             std::vector<ChatMessage> messages, uint32_t budget,
                                             const Shrinker& shrinker, const CallBounds& bounds) {
  constexpr uint32_t kOverhead = 64;
  for (;;) {
    std::vector<uint32_t> counts;
    counts.reserve(messages.size());
    for (const auto& message : messages) {
      auto count = count_tokens(client, message.content, bounds);
      if (!count) return llm_fail(count.error());
      counts.push_back(*count);
    }
    if (fits_budget(counts, kOverhead, budget)) return messages;
    auto smaller = shrinker ? shrinker() : std::nullopt;
    if (!smaller) return llm_fail(LlmErrorKind::BudgetExhausted);
    messages = std::move(*smaller);
  }
}

LlmResult<ChatStreamResult> stream_chat(const LlmClient& client,
                                        const std::vector<ChatMessage>& messages,
                                        uint32_t n_predict, std::chrono::nanoseconds idle_limit,
                                        std::stop_token cancel,
                                        std::optional<SteadyTime> deadline) {
  auto started =
      HttpExchange::start(*client.http, {.url = client.base_url + "/v1/chat/completions",
                                         .bearer = client.api_key,
                                         .json_body = chat_request_body(messages, n_predict),
                                         .timeout = std::nullopt});
  if (!started) return llm_fail(started.error());
  HttpExchange& exchange = **started;
  std::stop_callback wake_on_cancel(cancel, [&] { exchange.wake(); });

  // Until the response head is in, only the deadline bounds the wait.
  ChatEventStream events;
  std::string early;
  bool ended = false;
  for (;;) {
    auto wake = exchange.wait(until(deadline));
    if (cancel.stop_requested()) return llm_fail(LlmErrorKind::Cancelled);
    if (wake.failure) return llm_fail(LlmError::transport(*wake.failure));
    early += wake.data;
    ended = wake.ended;
    if (wake.head || ended) break;
    if (passed(deadline)) return llm_fail(LlmErrorKind::RequestTimeout);
  }
  if (exchange.status() >= 400 && exchange.status() <= 599) {
    return llm_fail(LlmError::transport(exchange.status_error()));
  }
  if (events.feed(early) || ended) return finished(events);

  const auto idle = std::chrono::ceil<milliseconds>(idle_limit);
  auto idle_deadline = Clock::now() + idle;
  for (;;) {
    const auto next = std::min(until(idle_deadline), until(deadline));
    auto wake = exchange.wait(next);
    if (cancel.stop_requested()) return llm_fail(LlmErrorKind::Cancelled);
    if (!wake.data.empty()) {
      if (events.feed(wake.data)) return finished(events);
      idle_deadline = Clock::now() + idle;
    }
    if (wake.failure) return llm_fail(LlmError::transport(*wake.failure));
    if (wake.ended) return finished(events);
    if (wake.data.empty() && passed(idle_deadline)) return llm_fail(LlmErrorKind::Watchdog);
    if (passed(deadline)) return llm_fail(LlmErrorKind::RequestTimeout);
  }
}

}  // namespace km::llm
