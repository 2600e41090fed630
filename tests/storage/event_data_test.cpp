#include "storage/event_data.h"

#include <gtest/gtest.h>

#include <optional>

namespace km::storage {
namespace {

TEST(EventData, WindowDataReads) {
  struct Case {
    const char* text;
    std::optional<WinData> expected;  // none: the read fails
  };
  const Case cases[] = {
      {R"({"app":"code","title":"main.cpp"})", WinData{"code", "main.cpp"}},
      {R"({"title":"t","app":"a"})", WinData{"a", "t"}},
      {R"({"app":"a","title":"t","pid":42,"extra":{"app":1,"x":[1,{"title":null}]}})",
       WinData{"a", "t"}},
      {" \t\r\n{\"app\":\"a\",\"title\":\"\"} \n", WinData{"a", ""}},
      {R"({"app":"caf\u00e9 \ud83d\ude00","title":"a\"b\\c\n"})", WinData{"café 😀", "a\"b\\c\n"}},
      {R"({"app":" A ","title":" T "})", WinData{" A ", " T "}},
      // Unknown keys may repeat; only fields may not.
      {R"({"app":"a","x":1,"x":2,"title":"t"})", WinData{"a", "t"}},
      {R"({"app":"a"})", std::nullopt},
      {R"({"title":"t"})", std::nullopt},
      {R"({"app":"a","app":"b","title":"t"})", std::nullopt},
      {R"({"app":"a","title":null})", std::nullopt},
      {R"({"app":"a","title":7})", std::nullopt},
      {R"({"app":"a","title":true})", std::nullopt},
      {R"({"app":"a","title":["t"]})", std::nullopt},
      {R"({"app":"a","title":{"t":1}})", std::nullopt},
      {R"({"app":"a","title":"t"}{})", std::nullopt},
      {R"({"app":"a","title":"t"} x)", std::nullopt},
      {R"({"app":"a","title":"t"},)", std::nullopt},
      {R"({"app":"\ud800","title":"t"})", std::nullopt},
      {R"({"app":"\udc00x","title":"t"})", std::nullopt},
      {"{\"app\":\"a\xff\",\"title\":\"t\"}", std::nullopt},
      {R"({"app":"a","title":"t")", std::nullopt},
      {R"(["a","t"])", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"null", std::nullopt},
      {"\"a\"", std::nullopt},
      {"42", std::nullopt},
      {"not json", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = parse_win_data(c.text);
    if (c.expected) {
      ASSERT_TRUE(read) << c.text << ": " << read.error().detail;
      EXPECT_EQ(*read, *c.expected) << c.text;
    } else {
      EXPECT_FALSE(read) << c.text;
      EXPECT_EQ(read_win_data_or_unknown(c.text), (WinData{"unknown", ""})) << c.text;
    }
  }
}

TEST(EventData, FailureCarriesTheReason) {
  auto duplicate = parse_win_data(R"({"app":"a","app":"b","title":"t"})");
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().kind, ErrorKind::Serialization);
  EXPECT_NE(duplicate.error().detail.find("duplicate field `app`"), std::string::npos);
  auto missing = parse_afk_data("{}");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().detail.find("missing field `status`"), std::string::npos);
}

TEST(EventData, WebDataFieldsAreOptionalButTyped) {
  struct Case {
    const char* text;
    std::optional<WebData> expected;
  };
  const Case cases[] = {
      {R"({"domain":"example.com","title":"Home","url":"https://example.com/"})",
       WebData{"example.com", "Home"}},
      {R"({"title":"only"})", WebData{"", "only"}},
      {R"({"domain":"d"})", WebData{"d", ""}},
      {"{}", WebData{"", ""}},
      {R"({"url":null})", WebData{"", ""}},
      {R"({"domain":"d","title":null})", std::nullopt},
      {R"({"domain":null})", std::nullopt},
      {R"({"domain":"d","domain":"e"})", std::nullopt},
      {R"({"domain":"d"} 1)", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = parse_web_data(c.text);
    if (c.expected) {
      ASSERT_TRUE(read) << c.text;
      EXPECT_EQ(*read, *c.expected) << c.text;
    } else {
      EXPECT_FALSE(read) << c.text;
    }
  }
}

TEST(EventData, AwayStatusIsTakenAsWritten) {
  struct Case {
    const char* text;
    std::optional<std::string> status;
  };
  const Case cases[] = {
      {R"({"status":"afk"})", "afk"},
      {R"({"status":"not-afk","since":3})", "not-afk"},
      {R"({"status":"AFK"})", "AFK"},
      {R"({"status":" afk"})", " afk"},
      {R"({"status":"afk","status":"afk"})", std::nullopt},
      {R"({"state":"afk"})", std::nullopt},
      {R"({"status":1})", std::nullopt},
      {R"({"status":"afk"}])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = parse_afk_data(c.text);
    ASSERT_EQ(read.has_value(), c.status.has_value()) << c.text;
    if (read) {
      EXPECT_EQ(read->status, *c.status) << c.text;
    }
  }
}

TEST(EventData, CompactJsonInTheFixedKeyOrder) {
  EXPECT_EQ(window_event_data("code", "main.cpp — \"editor\""),
            R"({"app":"code","title":"main.cpp — \"editor\""})");
  EXPECT_EQ(afk_event_data(true), R"({"status":"afk"})");
  EXPECT_EQ(afk_event_data(false), R"({"status":"not-afk"})");
  EXPECT_EQ(web_event_data("example.com", std::nullopt, "Example"),
            R"({"domain":"example.com","title":"Example"})");
  EXPECT_EQ(web_event_data("example.com", "https://example.com/a", "Example"),
            R"({"domain":"example.com","title":"Example","url":"https://example.com/a"})");
  EXPECT_EQ(window_event_data("a", "bad \xff"), "{\"app\":\"a\",\"title\":\"bad \xEF\xBF\xBD\"}");
}

TEST(EventData, WhatTheCollectorWritesTheViewsRead) {
  for (const auto& [app, title] :
       {std::pair{"code", "main.cpp"}, {"", ""}, {"a\"b", "caf\u00e9 \n"}}) {
    EXPECT_EQ(parse_win_data(window_event_data(app, title)), (WinData{app, title})) << app;
  }
  EXPECT_EQ(parse_afk_data(afk_event_data(true)), AfkData{std::string(kStatusAway)});
  EXPECT_EQ(parse_afk_data(afk_event_data(false)), AfkData{std::string(kStatusPresent)});
  EXPECT_EQ(parse_web_data(web_event_data("example.com", "https://example.com/a", "Example")),
            (WebData{"example.com", "Example"}));
}

}  // namespace
}  // namespace km::storage
