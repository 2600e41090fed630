// The page's view-state channel as the host reads it: a state is kept exactly as the page wrote
// it, a request for it back is one exact shape, and anything else is a refusal, not a throw.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "ipc/view_state_message.h"

namespace km::ipc {
namespace {

const std::string kInvalid =
    "invalid message: expected {keep: text of an object} or {restore: true}";
const std::string kTooDeep = "invalid message: nested deeper than 128 levels";
const std::string kTooLarge = "invalid message: view state larger than 262144 bytes";

// The message the page posts for a state's text.
std::string keep(const std::string& state) {
  return R"({"keep":)" + nlohmann::json(state).dump() + "}";
}

std::string nested(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(ViewStateMessage, AStateIsKeptAsWrittenWithItsMemberOrderAndNumbers) {
  // Member order, repeated keys, numbers and escapes as the page wrote them: the page compares
  // what comes back by its text.
  for (const std::string state : {
           R"({"b":{"z":1,"a":2},"a":1})",
           R"({"n":1.50,"big":12345678901234567890,"e":1E+2,"s":"\u00e9\n\ud83d\ude00 é\""})",
           R"({ "spaced" : [ 1 , 2 ] })",
           R"({"x":1,"x":2})",
           "{}",
       }) {
    auto message = read_view_state_message(" " + keep(state) + " ");
    ASSERT_TRUE(message) << state << ": " << message.error();
    const auto* kept = std::get_if<KeepViewState>(&*message);
    ASSERT_NE(kept, nullptr) << state;
    EXPECT_EQ(kept->state, state);
  }
  auto restore = read_view_state_message(R"({"restore":true})");
  ASSERT_TRUE(restore);
  EXPECT_TRUE(std::holds_alternative<RestoreViewState>(*restore));
}

TEST(ViewStateMessage, MalformedMessagesAreRefusedWithoutThrowing) {
  const struct {
    std::string message;
    std::string refusal;
  } cases[] = {
      {"", kInvalid},
      {"null", kInvalid},
      {"[]", kInvalid},
      {R"("keep")", kInvalid},
      {"{}", kInvalid},
      {"{", kInvalid},
      {R"({"restore":"yes"})", kInvalid},
      {R"({"restore":1})", kInvalid},
      {R"({"restore":null})", kInvalid},
      {R"({"restore":{}})", kInvalid},
      {R"({"restore":false})", kInvalid},
      {R"({"restore":true,"restore":true})", kInvalid},
      {R"({"keep":{}})", kInvalid},
      {R"({"keep":null})", kInvalid},
      {R"({"keep":7})", kInvalid},
      {R"({"keep":"\ud800"})", kInvalid},
      {keep("[1]"), kInvalid},
      {keep("null"), kInvalid},
      {keep("{} {}"), kInvalid},
      {keep(R"({"a":tru})"), kInvalid},
      {keep(R"({"a":"\ud800"})"), kInvalid},
      {keep(R"({"a":1,})"), kInvalid},
      {"{\"keep\":\"{\\\"a\\\":\\\"\xff\\\"}\"}", kInvalid},
      {R"({"keep":"{}","restore":true})", kInvalid},
      {R"({"restore":true,"keep":"{}"})", kInvalid},
      {R"({"keep":"{}","other":1})", kInvalid},
      {keep("{}") + " {}", kInvalid},
      {keep(R"({"a":)" + nested(128) + "}"), kTooDeep},
      {keep(R"({"a":)" + nested(20'000) + "}"), kTooDeep},
      {R"({"keep":)" + nested(20'000) + "}", kTooDeep},
      {keep(R"({"a":")" + std::string(300'000, 'x') + "\"}"), kTooLarge},
      {keep(R"({"a":")" + std::string(300'000, '"') + "\"}"), kTooLarge},
  };
  for (const auto& [message, refusal] : cases) {
    auto read = read_view_state_message(message);
    ASSERT_FALSE(read) << message.substr(0, 80);
    EXPECT_EQ(read.error(), refusal) << message.substr(0, 80);
  }
}

TEST(ViewStateMessage, TheBoundsAreTheCommandBridgesOwn) {
  // The state's own braces are its first level, as the bridge counts a call's arguments.
  auto deepest = read_view_state_message(keep(R"({"a":)" + nested(127) + "}"));
  EXPECT_TRUE(deepest) << deepest.error();
  // The largest state, also when each of its bytes takes two in the message.
  for (const std::string unit : {"x", "\\\""}) {
    std::string filler;
    while (filler.size() < kViewStateLimit - 8) filler += unit;
    const std::string largest = R"({"a":")" + filler + "\"}";
    ASSERT_EQ(largest.size(), kViewStateLimit);
    EXPECT_TRUE(read_view_state_message(keep(largest))) << unit;
    EXPECT_EQ(read_view_state_message(keep(R"({"a":")" + filler + "x\"}")).error(), kTooLarge);
  }
}

}  // namespace
}  // namespace km::ipc
