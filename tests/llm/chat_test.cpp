#include "llm/chat.h"

#include <gtest/gtest.h>

namespace km::llm {
namespace {

TEST(ChatBody, MembersInOrderImagesAsParts) {
  const std::vector<ChatMessage> messages = {
      {"system", "短く", {}},
      {"user", "この画面は?", {"data:image/png;base64,AAAA", "data:image/png;base64,BBBB"}},
  };
  EXPECT_EQ(chat_request_body(messages, 160),
            R"({"cache_prompt":true,"messages":[{"content":"短く","role":"system"},)"
            R"({"content":[{"text":"この画面は?","type":"text"},)"
            R"({"image_url":{"url":"data:image/png;base64,AAAA"},"type":"image_url"},)"
            R"({"image_url":{"url":"data:image/png;base64,BBBB"},"type":"image_url"}],)"
            R"("role":"user"}],"n_predict":160,"stream":true,)"
            R"("stream_options":{"include_usage":true}})");
  EXPECT_EQ(tokenize_request_body("ping"), R"({"content":"ping"})");
}

std::string delta(std::string_view content) {
  return R"(data: {"choices":[{"delta":{"content":")" + std::string(content) + "\"}}]}\n\n";
}

TEST(ChatEvents, EventsAcrossChunksAndCharactersSplitInTwo) {
  ChatEventStream stream;
  const std::string event = delta("漢字");
  // Cut inside the first kanji's three bytes: nothing is decoded until the event is whole.
  const size_t cut = event.find("漢") + 1;
  EXPECT_FALSE(stream.feed(event.substr(0, cut)));
  EXPECT_EQ(stream.result().text, "");
  EXPECT_FALSE(stream.feed(event.substr(cut)));
  EXPECT_EQ(stream.result().text, "漢字");
  // Several events in one chunk, the finish reason and the usage in their own events.
  EXPECT_TRUE(stream.feed(
      delta("!") + R"(data: {"choices":[{"delta":{},"finish_reason":"length"}]})" + "\n\n" +
      R"(data: {"choices":[],"usage":{"prompt_tokens":9,"completion_tokens":3}})" +
      "\n\ndata:  [DONE] \n\n" + delta("after")));
  EXPECT_EQ(stream.result().text, "漢字!");
  EXPECT_EQ(stream.result().finish_reason, FinishReason::Length);
  EXPECT_EQ(stream.result().prompt_tokens, 9u);
  EXPECT_EQ(stream.result().completion_tokens, 3u);
}

TEST(ChatEvents, LinesThatAreSkipped) {
  ChatEventStream stream;
  stream.feed(": keep-alive\n\n");
  stream.feed("event: x\ndata\ndata:\n\n");
  stream.feed("data: {not json\n\n");
  stream.feed(R"(data: {"choices":[{"delta":{"content":7},"finish_reason":null}]})"
              "\n\n");
  stream.feed(R"(data: {"usage":{"prompt_tokens":-1,"completion_tokens":2.5}})"
              "\n\n");
  EXPECT_FALSE(stream.done());
  EXPECT_EQ(stream.result().text, "");
  EXPECT_EQ(stream.result().finish_reason, FinishReason::Other);
  EXPECT_EQ(stream.result().prompt_tokens, 0u);
  EXPECT_EQ(stream.result().completion_tokens, 0u);
  EXPECT_FALSE(stream.server_error());
}

// The server's report of a generation that failed ends the answer as a failure; a null error
// member is no report.
TEST(ChatEvents, AnErrorEventEndsTheAnswerAsAFailure) {
  struct Case {
    std::string error_json;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {R"({"code":500,"message":"boom","type":"server_error"})", "boom"},
      {R"("plain text")", "plain text"},
      {R"({"code":500})", R"({"code":500})"},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    ChatEventStream stream;
    EXPECT_FALSE(stream.feed(delta("so far")));
    const bool ended = stream.feed("data: {\"error\":" + c.error_json + "}\n\n" + delta(" more"));
    EXPECT_EQ(ended, c.error.has_value()) << c.error_json;
    EXPECT_EQ(stream.server_error(), c.error) << c.error_json;
  }
}

// The reader's bounds, at their edges: one event of kMaxEventBytes, and data nested
// util::kJsonMaxDepth deep counting the chunk itself, still read; one more is refused and ends
// the answer, whatever the stream held before.
TEST(ChatEvents, EventsPastTheBoundsAreRefused) {
  const auto nested_error = [](size_t arrays) {
    return "data: {\"error\":" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  // A line as long as asked, padded with spaces after its data.
  const auto padded = [](std::string line, size_t bytes) {
    line.resize(bytes, ' ');
    return line;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"an error 127 arrays deep", nested_error(127) + "\n\n", std::nullopt},
      {"an error 128 arrays deep", nested_error(128) + "\n\n",
       "an event is nested deeper than 128 levels"},
      {"a deep error after the first line of its event",
       ": note\n" + nested_error(100'000) + "\n\n", "an event is nested deeper than 128 levels"},
      {"an event of the largest size",
       padded(delta("x").substr(0, delta("x").size() - 2), kMaxEventBytes) + "\n\n", std::nullopt},
      {"an event one byte larger",
       padded(delta("x").substr(0, delta("x").size() - 2), kMaxEventBytes + 1) + "\n\n",
       "an event is larger than 1048576 bytes"},
      // Refused before its end ever comes.
      {"an unfinished event one byte larger", std::string(kMaxEventBytes + 1, 'x'),
       "an event is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    ChatEventStream stream;
    EXPECT_FALSE(stream.feed(delta("so far")));
    // Fed in pieces, as the network hands it over.
    bool ended = false;
    for (size_t at = 0; at < c.bytes.size() && !ended; at += 16 * 1024) {
      ended = stream.feed(std::string_view(c.bytes).substr(at, 16 * 1024));
    }
    EXPECT_EQ(stream.refusal(), c.refusal) << c.name;
    if (c.refusal) {
      EXPECT_TRUE(ended) << c.name;
      EXPECT_FALSE(stream.server_error()) << c.name;
    } else {
      EXPECT_EQ(ended, stream.server_error().has_value()) << c.name;
    }
  }
}

// Where the network cuts an event makes no difference, at the size bound too: an event of the
// largest size whose closing line feeds come in two chunks is read, as it is in one.
TEST(ChatEvents, AnEventOfTheLargestSizeCutBetweenItsLineFeeds) {
  std::string event = delta("x").substr(0, delta("x").size() - 2);
  event.resize(kMaxEventBytes, ' ');
  const std::string bytes = event + "\n\ndata: [DONE]\n\n";
  for (size_t cut : {event.size() - 1, event.size(), event.size() + 1, event.size() + 2}) {
    ChatEventStream stream;
    EXPECT_FALSE(stream.feed(std::string_view(bytes).substr(0, cut))) << cut;
    EXPECT_TRUE(stream.feed(std::string_view(bytes).substr(cut))) << cut;
    EXPECT_EQ(stream.refusal(), std::nullopt) << cut;
    EXPECT_EQ(stream.result().text, "x") << cut;
  }
  // One byte more is refused as soon as it cannot end within the bound any more.
  ChatEventStream larger;
  EXPECT_FALSE(larger.feed(event + "\n"));
  EXPECT_TRUE(larger.feed(" "));
  EXPECT_EQ(larger.refusal(), "an event is larger than 1048576 bytes");
}

TEST(ChatEvents, FinishReasonsAndSeparators) {
  struct Case {
    std::string reason_json;
    FinishReason expected;
  };
  for (const auto& [json, expected] :
       {Case{"\"stop\"", FinishReason::Stop}, Case{"\"length\"", FinishReason::Length},
        Case{"\"tool_calls\"", FinishReason::Other}}) {
    ChatEventStream stream;
    stream.feed(R"(data: {"choices":[{"delta":{},"finish_reason":)" + json + "}]}\n\n");
    EXPECT_EQ(stream.result().finish_reason, expected) << json;
  }
  // Only two line feeds end an event: CRLF pairs keep the lines in one unfinished event.
  ChatEventStream crlf;
  crlf.feed(delta("a").substr(0, delta("a").size() - 2) + "\r\n\r\n" + "data: [DONE]\r\n\r\n");
  EXPECT_FALSE(crlf.done());
  EXPECT_EQ(crlf.result().text, "");
  // A CRLF line inside an LF-ended event still reads, without its "\r".
  ChatEventStream mixed;
  EXPECT_TRUE(mixed.feed("data: [DONE]\r\n\n"));
}

}  // namespace
}  // namespace km::llm
