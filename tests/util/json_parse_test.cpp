#include "util/json_parse.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "util/unicode_text.h"

namespace km::util {
namespace {

TEST(JsonParse, RepeatedKeyKeepsLastValueOrIsRefused) {
  auto lenient = parse_json(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->dump(), R"({"a":2,"b":3})");

  auto strict = parse_json_strict(R"({"b":1,"a":{"x":1,"x":2}})");
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().kind, ErrorKind::Serialization);
  EXPECT_EQ(strict.error().detail, "duplicate field `x`");

  auto ordered = parse_json_strict(R"( {"b":1,"a":[1,{"c":null}]} )");
  ASSERT_TRUE(ordered);
  EXPECT_EQ(ordered->dump(), R"({"b":1,"a":[1,{"c":null}]})");
}

TEST(JsonParse, SyntaxErrorsNameTheirPosition) {
  for (const char* text : {"", "[1,", "{\"a\":1} x", "[1]\n]", "tru"}) {
    auto parsed = parse_json(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().kind, ErrorKind::Serialization);
    EXPECT_NE(parsed.error().detail.find(" at line "), std::string::npos) << parsed.error().detail;
    EXPECT_FALSE(parse_json_strict(text)) << text;
  }
  auto second_line = parse_json("[1,\n x]");
  ASSERT_FALSE(second_line);
  EXPECT_TRUE(second_line.error().detail.ends_with(" at line 2 column 2"))
      << second_line.error().detail;
}

TEST(JsonParse, DeepNestingIsRefusedInsteadOfExhaustingTheStack) {
  std::string deep(100000, '[');
  auto parsed = parse_json(deep + std::string(100000, ']'));
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().detail, "recursion limit exceeded");
  EXPECT_TRUE(parse_json(std::string(128, '[') + std::string(128, ']')));
  EXPECT_FALSE(parse_json_strict(std::string(129, '{') + "}"));
}

TEST(JsonParse, DepthOfAValueParsedElsewhere) {
  nlohmann::json deep = nlohmann::json::array();
  nlohmann::json* innermost = &deep;
  for (int i = 0; i < 100000; ++i) {
    innermost->push_back(nlohmann::json::array());
    innermost = &innermost->back();
  }
  EXPECT_FALSE(json_depth_within(deep));
  auto ordered = to_ordered_json(deep);
  ASSERT_FALSE(ordered);
  EXPECT_EQ(ordered.error().detail, "recursion limit exceeded");

  nlohmann::json flat = nlohmann::json::parse(R"({"b":[1,{"c":[]}],"a":null})");
  EXPECT_TRUE(json_depth_within(flat, 4));  // four nested containers
  EXPECT_FALSE(json_depth_within(flat, 3));
  EXPECT_TRUE(json_depth_within(*parse_json(std::string(128, '[') + std::string(128, ']'))));
  EXPECT_EQ(to_ordered_json(flat)->dump(), R"({"a":null,"b":[1,{"c":[]}]})");
}

TEST(JsonParse, DumpRefusesInvalidUtf8) {
  auto dumped = dump_json(nlohmann::json("\xff"));
  ASSERT_FALSE(dumped);
  EXPECT_EQ(dumped.error().kind, ErrorKind::Serialization);
  EXPECT_EQ(*dump_json(nlohmann::json("開発\t\x01")), "\"開発\\t\\u0001\"");
}

TEST(UnicodeText, BlankAndTrim) {
  struct Case {
    std::string text;
    bool blank;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", true, ""},
      {"\u3000\u3000", true, ""},
      {" \t\n\u00A0\u2003", true, ""},
      {" a b ", false, "a b"},
      {"\u3000値\u3000", false, "値"},
      {"\u200B", false, "\u200B"},  // zero-width space is not White_Space
      {"\xff ", false, "\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_blank(c.text), c.blank) << c.text;
    EXPECT_EQ(trim_unicode_whitespace(c.text), c.trimmed) << c.text;
  }
}

}  // namespace
}  // namespace km::util
