#include "sync/data_layout.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace km::sync {
namespace {

enum class Path { Compact, Parsed, Invalid };

struct Case {
  std::string stored;
  Path path;
};

// The one-pass layout, or nothing when it declines the text.
std::optional<std::string> compact(std::string_view stored) {
  std::string out;
  if (!lay_out_compact_data(stored, out)) return std::nullopt;
  return out;
}

TEST(DataLayout, TheCompactPathPrintsWhatTheParsingPathPrints) {
  const std::vector<Case> cases = {
      // Structure.
      {R"({"a":{"b":[1,{"c":[]}],"d":{}},"e":"x"})", Path::Compact},
      {"{}", Path::Compact},
      {"[]", Path::Compact},
      {"[{}]", Path::Compact},
      {"[[],[[]],{}]", Path::Compact},
      {R"({"":[],"a":{}})", Path::Compact},
      {R"([null,true,false])", Path::Compact},
      // Scalars on their own.
      {"null", Path::Compact},
      {"true", Path::Compact},
      {"false", Path::Compact},
      {"0", Path::Compact},
      {"-17", Path::Compact},
      {R"("text")", Path::Compact},
      // Text beyond ASCII, escapes and control characters as dump() writes them.
      {"{\"t\":\"caf\xC3\xA9 \xE2\x98\x95 \xF0\x9D\x84\x9E \xE6\x97\xA5\xE6\x9C\xAC\"}",
       Path::Compact},
      {"[\"\x7F\",\"\xF4\x8F\xBF\xBF\",\"\xEF\xBF\xBF\",\"\xED\x9F\xBF\"]", Path::Compact},
      {R"({"s":"a\"b\\c\n\t\r\b\f/"})", Path::Compact},
      {R"(["\u0000\u0001\u001f\u000b\u0010"])", Path::Compact},
      {"{\"z\":2,\"\xC3\xA9\":1}", Path::Compact},
      {R"({"A":1,"B":2,"a":3,"b":4,"ba":5})", Path::Compact},
      // Numbers.
      {"[0,1,-1,123456789012345678,-123456789012345678]", Path::Compact},
      {"[9223372036854775807,-9223372036854775808,18446744073709551615]", Path::Compact},
      {"[1.5,-0.25,1.0,-0.0,1e+100,2.5e-08,0.1,1.7976931348623157e+308]", Path::Compact},
      {"[18446744073709551616]", Path::Parsed},
      {"[-9223372036854775809]", Path::Parsed},
      {"[-0]", Path::Parsed},
      {"[1e5]", Path::Parsed},
      {"[1E+100]", Path::Parsed},
      {"[1.50]", Path::Parsed},
      {"[0.10000000000000001]", Path::Parsed},
      // Keys out of order or repeated.
      {R"({"b":1,"a":2})", Path::Parsed},
      {R"({"a":{"d":1,"c":2}})", Path::Parsed},
      {R"({"a":1,"a":2})", Path::Parsed},
      {"{\"\xC3\xA9\":1,\"z\":2}", Path::Parsed},
      {R"({"ab":1,"a":2})", Path::Parsed},
      // Whitespace anywhere.
      {R"({"a": 1})", Path::Parsed},
      {R"({ "a":1})", Path::Parsed},
      {"[1,\n2]", Path::Parsed},
      {" {}", Path::Parsed},
      {"{}\n", Path::Parsed},
      {"[ ]", Path::Parsed},
      // Escapes dump() does not write, and escaped keys.
      {R"(["\/"])", Path::Parsed},
      {R"(["\u0041"])", Path::Parsed},
      {R"(["\u001F"])", Path::Parsed},
      {R"(["\u000a"])", Path::Parsed},
      {R"(["\u007f"])", Path::Parsed},
      {R"(["\u00e9"])", Path::Parsed},
      {R"(["\ud83d\ude00"])", Path::Parsed},
      {R"({"a\"b":1})", Path::Parsed},
      {R"({"\u0001":1,"a":2})", Path::Parsed},
      // A byte order mark, which the parser skips.
      {"\xEF\xBB\xBF{}", Path::Parsed},
      // Not JSON at all.
      {"", Path::Invalid},
      {"{", Path::Invalid},
      {"[1,]", Path::Invalid},
      {R"({"a":})", Path::Invalid},
      {R"({"a"})", Path::Invalid},
      {R"({"a":1,})", Path::Invalid},
      {R"({1:2})", Path::Invalid},
      {"nul", Path::Invalid},
      {"nulls", Path::Invalid},
      {"{}x", Path::Invalid},
      {"{}{}", Path::Invalid},
      {"01", Path::Invalid},
      {"-", Path::Invalid},
      {"1.", Path::Invalid},
      {"+1", Path::Invalid},
      {"[1-2]", Path::Invalid},
      {R"(["open)", Path::Invalid},
      {R"(["\x"])", Path::Invalid},
      {R"(["\u00"])", Path::Invalid},
      {"[\"a\tb\"]", Path::Invalid},
      {std::string("[\"a\0b\"]", 7), Path::Invalid},
      {"[\"\xFF\"]", Path::Invalid},
      {"[\"\xC0\xAF\"]", Path::Invalid},
      {"[\"\xE0\x80\xAF\"]", Path::Invalid},
      {"[\"\xED\xA0\x80\"]", Path::Invalid},
      {"[\"\xF4\x90\x80\x80\"]", Path::Invalid},
      {"[\"\xC3\"]", Path::Invalid},
      {"{\"\xC3\":1}", Path::Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const auto parsed = lay_out_parsed_data(c.stored);
    const auto fast = compact(c.stored);
    switch (c.path) {
      case Path::Compact:
        ASSERT_TRUE(parsed.has_value());
        ASSERT_TRUE(fast.has_value());
        EXPECT_EQ(*fast, *parsed);
        break;
      case Path::Parsed:
        EXPECT_TRUE(parsed.has_value());
        EXPECT_FALSE(fast.has_value());
        break;
      case Path::Invalid:
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().kind, ErrorKind::Serialization);
        EXPECT_FALSE(fast.has_value());
        break;
    }
  }
}

TEST(DataLayout, TheLayoutSitsAtTheNestingOfAnEventsMembers) {
  std::string out = "\"data\": ";
  ASSERT_TRUE(lay_out_compact_data(R"({"a":[1,{}],"b":{"c":null}})", out));
  EXPECT_EQ(out, R"("data": {
            "a": [
              1,
              {}
            ],
            "b": {
              "c": null
            }
          })");
}

TEST(DataLayout, ADeclinedTextLeavesTheOutputAsItWas) {
  for (const std::string stored : {R"({"b":[1,2,3],"a":1})", R"([1,2,{"x": 1}])", "[1,2,"}) {
    std::string out = "kept";
    EXPECT_FALSE(lay_out_compact_data(stored, out)) << stored;
    EXPECT_EQ(out, "kept") << stored;
  }
}

// Random values (keys without escapes): their dump() is always taken by the compact path and laid
// out as the parsing path lays it out; the same text broken by one edit is either still laid out
// the same or declined, never laid out differently.
class RandomValues {
 public:
  explicit RandomValues(uint32_t seed) : random_(seed) {}

  nlohmann::json value(int depth) {
    switch (pick(depth >= 4 ? 6 : 8)) {
      case 0:
        return nullptr;
      case 1:
        return pick(2) == 0;
      case 2:
        return integer();
      case 3:
        return floating();
      case 4:
      case 5:
        return text();
      case 6: {
        nlohmann::json array = nlohmann::json::array();
        for (int i = pick(4); i > 0; --i) array.push_back(value(depth + 1));
        return array;
      }
      default: {
        nlohmann::json object = nlohmann::json::object();
        for (int i = pick(5); i > 0; --i) object[key()] = value(depth + 1);
        return object;
      }
    }
  }

  std::string broken(std::string text) {
    static constexpr std::string_view kBytes = " \n{}[],:\"\\-+.0123456789eEtfnu/\x01\x7F\xC3\xA9";
    const size_t at = static_cast<size_t>(pick(static_cast<int>(text.size()) + 1));
    const char byte = kBytes[static_cast<size_t>(pick(static_cast<int>(kBytes.size())))];
    switch (pick(3)) {
      case 0:
        text.insert(at, 1, byte);
        break;
      case 1:
        if (at < text.size()) text.erase(at, 1);
        break;
      default:
        if (at < text.size()) text[at] = byte;
        break;
    }
    return text;
  }

 private:
  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

  nlohmann::json integer() {
    switch (pick(4)) {
      case 0:
        return std::numeric_limits<int64_t>::min() + pick(3);
      case 1:
        return std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(pick(3));
      case 2:
        return std::uniform_int_distribution<int64_t>()(random_);
      default:
        return pick(2001) - 1000;
    }
  }

  nlohmann::json floating() {
    switch (pick(3)) {
      case 0:
        return std::uniform_real_distribution<double>(-1000, 1000)(random_);
      case 1:
        return static_cast<double>(pick(200) - 100) / 4;
      default:
        return std::ldexp(std::uniform_real_distribution<double>(-1, 1)(random_),
                          pick(2001) - 1000);
    }
  }

  // Keys without escapes: an escaped key is declined by the compact path (the table covers it).
  std::string key() {
    static const std::vector<std::string> kPieces = {"a",     "b",
                                                     "Z",     "0",
                                                     " ",     "/",
                                                     "\x7F",  "\xC3\xA9",
                                                     "~",     "\xE2\x98\x95",
                                                     "title", "\xF0\x9D\x84\x9E"};
    std::string key;
    for (int i = pick(4); i > 0; --i) key += kPieces[static_cast<size_t>(pick(12))];
    return key;
  }

  std::string text() {
    static const std::vector<std::string> kPieces = {"a",
                                                     "b",
                                                     "Z",
                                                     "0",
                                                     " ",
                                                     "/",
                                                     "\"",
                                                     "\\",
                                                     "\n",
                                                     "\t",
                                                     "\b",
                                                     "\f",
                                                     "\r",
                                                     "\x01",
                                                     "\x1F",
                                                     "\x7F",
                                                     "\xC3\xA9",
                                                     "\xE2\x98\x95",
                                                     "\xF0\x9D\x84\x9E",
                                                     "title",
                                                     ".txt"};
    std::string text;
    for (int i = pick(6); i > 0; --i) text += kPieces[static_cast<size_t>(pick(21))];
    return text;
  }

  std::mt19937 random_;
};

TEST(DataLayout, RandomDocumentsLayOutAsTheParsingPathLaysThemOut) {
  RandomValues values(20261216);
  for (int round = 0; round < 3000; ++round) {
    const std::string stored = values.value(0).dump();
    SCOPED_TRACE(stored);
    const auto parsed = lay_out_parsed_data(stored);
    ASSERT_TRUE(parsed.has_value());
    const auto fast = compact(stored);
    ASSERT_TRUE(fast.has_value());
    ASSERT_EQ(*fast, *parsed);

    const std::string broken = values.broken(stored);
    SCOPED_TRACE(broken);
    if (const auto fast_broken = compact(broken)) {
      const auto parsed_broken = lay_out_parsed_data(broken);
      ASSERT_TRUE(parsed_broken.has_value());
      ASSERT_EQ(*fast_broken, *parsed_broken);
    }
  }
}

}  // namespace
}  // namespace km::sync
