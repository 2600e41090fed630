#include "ipc/args.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace km::ipc {
namespace {

// A member text, or absent when null; and whether each kind accepts it.
struct KindCase {
  const char* member;  // JSON text of the member; nullptr: absent
  bool integer;
  bool optional_integer;
  bool text;
  bool optional_text;
  bool boolean;
  bool text_list;
};

TEST(Args, WhichValuesEachKindAccepts) {
  const KindCase cases[] = {
      // member                  int    opt-int text   opt-t  bool   list
      {nullptr, false, true, false, true, false, false},
      {"null", false, true, false, true, false, false},
      {"3", true, true, false, false, false, false},
      {"-9223372036854775808", true, true, false, false, false, false},
      {"9223372036854775807", true, true, false, false, false, false},
      {"9223372036854775808", false, false, false, false, false, false},
      {"18446744073709551616", false, false, false, false, false, false},
      {"3.0", false, false, false, false, false, false},
      {"1.5", false, false, false, false, false, false},
      {"1e3", false, false, false, false, false, false},
      {"\"3\"", false, false, true, true, false, false},
      {"\"\"", false, false, true, true, false, false},
      {"true", false, false, false, false, true, false},
      {"false", false, false, false, false, true, false},
      {"0", true, true, false, false, false, false},
      {"1", true, true, false, false, false, false},
      {"[]", false, false, false, false, false, true},
      {"[\"a\",\"b\"]", false, false, false, false, false, true},
      {"[\"a\",1]", false, false, false, false, false, false},
      {"[null]", false, false, false, false, false, false},
      {"{}", false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    const Json parsed = c.member ? Json::parse(c.member) : Json();
    const Json* member = c.member ? &parsed : nullptr;
    const std::string label = c.member ? c.member : "<absent>";
    EXPECT_EQ(decode_integer(member, "id").has_value(), c.integer) << label;
    EXPECT_EQ(decode_optional_integer(member, "id").has_value(), c.optional_integer) << label;
    EXPECT_EQ(decode_text(member, "id").has_value(), c.text) << label;
    EXPECT_EQ(decode_optional_text(member, "id").has_value(), c.optional_text) << label;
    EXPECT_EQ(decode_bool(member, "id").has_value(), c.boolean) << label;
    EXPECT_EQ(decode_text_list(member, "id").has_value(), c.text_list) << label;
  }
}

TEST(Args, DecodedValues) {
  const Json big = Json::parse("9223372036854775807");
  EXPECT_EQ(decode_integer(&big, "n").value(), INT64_MAX);
  const Json negative = Json::parse("-42");
  EXPECT_EQ(decode_integer(&negative, "n").value(), -42);
  const Json list = Json::parse(R"(["x","",  "ü"])");
  EXPECT_EQ(decode_text_list(&list, "tags").value(), (std::vector<std::string>{"x", "", "ü"}));
  const Json null;
  EXPECT_EQ(decode_optional_text_list(&null, "tags").value(), std::nullopt);
  EXPECT_EQ(decode_optional_bool(nullptr, "all").value(), std::nullopt);
  const Json yes = true;
  EXPECT_EQ(decode_optional_bool(&yes, "all").value(), std::optional<bool>(true));
}

TEST(Args, MessagesNameTheKeyOrTheKinds) {
  EXPECT_EQ(decode_text(nullptr, "date").error(), "the command is missing the required key `date`");
  const Json number = 3;
  EXPECT_EQ(decode_text(&number, "date").error(), "expected a string, found an integer");
  const Json fraction = Json::parse("3.0");
  EXPECT_EQ(decode_integer(&fraction, "id").error(),
            "expected a signed 64-bit integer, found a number with a fraction or exponent");
  const Json huge = Json::parse("9223372036854775808");
  EXPECT_EQ(decode_integer(&huge, "id").error(),
            "expected a signed 64-bit integer, found an integer above the signed 64-bit range");
  const Json one = 1;
  EXPECT_EQ(decode_bool(&one, "enabled").error(), "expected a boolean, found an integer");
  const Json null;
  EXPECT_EQ(decode_bool(&null, "enabled").error(), "expected a boolean, found null");
  const Json mixed = Json::parse(R"(["a", false])");
  EXPECT_EQ(decode_text_list(&mixed, "tags").error(),
            "element 1: expected a string, found the boolean false");
}

}  // namespace
}  // namespace km::ipc
