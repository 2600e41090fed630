// The client against the stand-in server: exact request bytes, the event stream as it comes
// off the network, and every way a streamed answer can end.
#include "llm/client.h"

#include <gtest/gtest.h>

#include <thread>

#include "standin.h"
#include "support/wait.h"

namespace km::llm {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using testing::chat_of_content;
using testing::chat_of_writes;
using testing::content_event;
using testing::raw_write;
using testing::script_of;
using testing::StandIn;

const std::vector<ChatMessage> kPing = {{"user", "ping", {}}};

LlmResult<ChatStreamResult> chat(const StandIn& server, milliseconds idle = milliseconds(30'000),
                                 std::stop_token cancel = {}) {
  return stream_chat(server.client(), kPing, 64, idle, cancel);
}

TEST(LlmClientStandIn, TokenizeCountsAndShrinksUntilItFits) {
  StandIn server;
  // One token per byte: 64 + 10 + 20 = 94.
  std::vector<ChatMessage> prompt = {{"system", "0123456789", {}},
                                     {"user", std::string(20, 'x'), {"data:x"}}};
  int shrinks = 0;
  Shrinker shrinker = [&]() -> std::optional<std::vector<ChatMessage>> {
    ++shrinks;
    return std::vector<ChatMessage>{{"user", std::string(30 - 10 * shrinks, 'y'), {}}};
  };
  auto fitted = tokenize(server.client(), prompt, 94, shrinker);
  ASSERT_TRUE(fitted) << llm_error_message(fitted.error());
  EXPECT_EQ(*fitted, prompt);
  EXPECT_EQ(shrinks, 0);
  // Budget 80: 94 does not fit, then 64 + 20 = 84 does not, then 64 + 10 = 74 does.
  fitted = tokenize(server.client(), prompt, 80, shrinker);
  ASSERT_TRUE(fitted);
  EXPECT_EQ(shrinks, 2);
  EXPECT_EQ(fitted->front().content, std::string(10, 'y'));

  const auto counted = server.requests_to("/tokenize");
  // Two messages, then one per shrunk list; images and roles are not counted.
  ASSERT_EQ(counted.size(), 2u + 2u + 2u);
  EXPECT_EQ(counted[0]["body"], R"({"content":"0123456789"})");
  EXPECT_EQ(counted[0]["headers"]["Authorization"], std::string("Bearer ") + testing::kStandInKey);
  EXPECT_EQ(counted[0]["headers"]["Content-Type"], "application/json");

  auto exhausted = tokenize(server.client(), prompt, 63, never_shrink());
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error().kind, LlmErrorKind::BudgetExhausted);
  // An empty list needs 64 and sends nothing.
  const size_t before = server.requests().size();
  EXPECT_TRUE(tokenize(server.client(), {}, 64, never_shrink()));
  EXPECT_EQ(server.requests().size(), before);
}

TEST(LlmClientStandIn, FitsBudgetSaturates) {
  const uint32_t big[] = {0xFFFF'FFF0u, 0x20u};
  EXPECT_FALSE(fits_budget(big, 64, 0xFFFF'FFFEu));
  EXPECT_TRUE(fits_budget(big, 64, 0xFFFF'FFFFu));
  const uint32_t exact[] = {10, 20};
  EXPECT_TRUE(fits_budget(exact, 64, 94));
  EXPECT_FALSE(fits_budget(exact, 64, 93));
}

TEST(LlmClientStandIn, StreamedAnswerAndTheExactChatBody) {
  StandIn server(script_of({chat_of_content({"Hel", "lo ", "世界"})}));
  const std::vector<ChatMessage> prompt = {{"user", "見て", {"data:image/png;base64,iVBO"}}};
  auto answer = stream_chat(server.client(), prompt, 160, milliseconds(30'000), {});
  ASSERT_TRUE(answer) << llm_error_message(answer.error());
  EXPECT_EQ(answer->text, "Hello 世界");
  EXPECT_EQ(answer->finish_reason, FinishReason::Stop);
  EXPECT_EQ(answer->prompt_tokens, 11u);
  EXPECT_EQ(answer->completion_tokens, 3u);
  const auto sent = server.requests_to("/v1/chat/completions");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["body"],
            R"({"cache_prompt":true,"messages":[{"content":[{"text":"見て","type":"text"},)"
            R"({"image_url":{"url":"data:image/png;base64,iVBO"},"type":"image_url"}],)"
            R"("role":"user"}],"n_predict":160,"stream":true,)"
            R"("stream_options":{"include_usage":true}})");
}

TEST(LlmClientStandIn, HowAStreamCanEnd) {
  const std::string a = content_event("a");
  const std::string b = content_event("b");
  const std::string done = "data: [DONE]\n\n";
  auto with = [](json chat, const char* key, json value) {
    chat[key] = std::move(value);
    return chat;
  };
  struct Case {
    const char* name;
    json chat;
    std::optional<LlmErrorKind> error;
    std::string text;
    // A part of the error's text, when it must carry the server's own words.
    std::string error_says{};
  };
  const Case cases[] = {
      {"event split across writes",
       chat_of_writes({raw_write(a.substr(0, 20)), raw_write(a.substr(20), 50), raw_write(done)}),
       std::nullopt, "a"},
      {"no [DONE]: what came is the answer, a last event without its blank line is lost",
       chat_of_writes({raw_write(a), raw_write(b.substr(0, b.size() - 1))}), std::nullopt, "a"},
      {"malformed lines are skipped",
       chat_of_writes({raw_write("data: {oops\n\n: ping\n\n" + a + done)}), std::nullopt, "a"},
      // Both lines stay in one event, which ends only at the two line feeds after b.
      {"CRLF separators do not end events",
       chat_of_writes({raw_write(a.substr(0, a.size() - 2) + "\r\n\r\n" +
                                 b.substr(0, b.size() - 2) + "\r\n\r\n")}),
       std::nullopt, ""},
      {"an empty body is no answer", chat_of_writes({}), LlmErrorKind::Transport, ""},
      {"500", with(json::object(), "status", 500), LlmErrorKind::Transport, ""},
      {"crash mid-answer", with(chat_of_writes({raw_write(a)}), "crash", true),
       LlmErrorKind::Transport, ""},
      {"stall after the first event", with(chat_of_writes({raw_write(a)}), "stall_ms", 60'000),
       LlmErrorKind::Watchdog, ""},
      // The server rejected the answer it was generating: the text so far is no answer, and
      // the rejection carries the server's words alone.
      {"error event after the answer began",
       with(chat_of_content({"Hel", "lo"}), "error",
            "The model produced output that does not match the expected Content-only format"),
       LlmErrorKind::Validation, "",
       "The model produced output that does not match the expected Content-only format"},
      {"error event before any content", with(chat_of_content({}), "error", "context full"),
       LlmErrorKind::Validation, "", "context full"},
      {"error event with [DONE] after it",
       chat_of_writes({raw_write(a + "data: {\"error\": \"out of memory\"}\n\n" + done)}),
       LlmErrorKind::Validation, "", "out of memory"},
  };
  for (const auto& c : cases) {
    StandIn server(script_of({c.chat}));
    // Only the stalled answer may meet the idle limit, however slowly the others arrive.
    const bool stalls = c.error == LlmErrorKind::Watchdog;
    auto answer = chat(server, stalls ? milliseconds(400) : milliseconds(30'000));
    if (c.error) {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error().kind, *c.error) << c.name;
      if (c.error == LlmErrorKind::Validation) {
        EXPECT_EQ(answer.error().detail, c.error_says) << c.name;
      } else {
        EXPECT_NE(answer.error().detail.find(c.error_says), std::string::npos)
            << c.name << ": " << answer.error().detail;
      }
    } else {
      ASSERT_TRUE(answer) << c.name << ": " << llm_error_message(answer.error());
      EXPECT_EQ(answer->text, c.text) << c.name;
    }
  }
}

// An event the reader refuses is a broken reply: the answer fails as the server's fault, in
// the engine's own words, and the text so far is no answer.
TEST(LlmClientStandIn, EventsPastTheBoundsFailTheAnswer) {
  auto with = [](json chat, const char* key, json value) {
    chat[key] = std::move(value);
    return chat;
  };
  struct Case {
    json chat;
    std::string shown;
  };
  const Case cases[] = {
      // About 200 KB: deep enough to run a recursive reader out of stack.
      {with(chat_of_content({"so far"}), "error_depth", 100'000),
       "通信エラー: /v1/chat/completions: an event is nested deeper than 128 levels"},
      {with(chat_of_content({"so far"}), "unended_bytes", 3 * kMaxEventBytes),
       "通信エラー: /v1/chat/completions: an event is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    StandIn server(script_of({c.chat}));
    auto answer = chat(server);
    ASSERT_FALSE(answer) << c.shown;
    EXPECT_EQ(answer.error().kind, LlmErrorKind::Transport) << c.shown;
    EXPECT_EQ(llm_error_message(answer.error()), c.shown);
  }
}

TEST(LlmClientStandIn, KeyIsRequired) {
  StandIn server;
  auto count = count_tokens(server.client("wrong"), "x");
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().kind, LlmErrorKind::Transport);
  EXPECT_NE(count.error().detail.find("401"), std::string::npos) << count.error().detail;
  auto answer = stream_chat(server.client("wrong"), kPing, 8, milliseconds(1000), {});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, LlmErrorKind::Transport);
}

TEST(LlmClientStandIn, CancellationWinsOverDataReadyAtTheSameMoment) {
  // Keep-alive data every 5 ms: after the cancel, every wake-up also finds data waiting.
  json keepalive = chat_of_writes({raw_write(content_event("a"))});
  keepalive["keepalive_ms"] = 5;
  StandIn server(script_of({keepalive}));
  std::stop_source source;
  std::jthread canceller([&] {
    km::testing::eventually([&] { return !server.requests_to("/v1/chat/completions").empty(); });
    source.request_stop();
  });
  auto answer = chat(server, milliseconds(30'000), source.get_token());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, LlmErrorKind::Cancelled);

  // A token cancelled before the call never gets an answer, however fast the server is.
  StandIn quick;
  std::stop_source cancelled;
  cancelled.request_stop();
  auto none = chat(quick, milliseconds(30'000), cancelled.get_token());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, LlmErrorKind::Cancelled);
}

TEST(LlmClientStandIn, DeadlineEndsAWaitingRequest) {
  json slow = json::object();
  slow["head_delay_ms"] = 60'000;
  StandIn server(script_of({slow}));
  auto answer = stream_chat(server.client(), kPing, 8, milliseconds(100), {},
                            std::chrono::steady_clock::now() + milliseconds(300));
  ASSERT_FALSE(answer);
  // No idle limit applies before the head: only the deadline.
  EXPECT_EQ(answer.error().kind, LlmErrorKind::RequestTimeout);
}

}  // namespace
}  // namespace km::llm
