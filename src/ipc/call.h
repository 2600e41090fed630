// One call of the page to the back end, as the desktop host hands it over, and its answer.
//
// A call is the command's name, its arguments (a JSON text, or a raw byte body, which no command
// accepts as arguments), who sent it, and where the answer goes. The answer goes out exactly
// once, from whichever thread finishes the call; a call dropped without an answer (a task that
// never ran) is rejected when its last owner lets go of it, so the page never waits forever.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "page/navigation_guard.h"

namespace km::ipc {

struct JsonText {
  std::string text;
};
struct RawBytes {
  std::vector<uint8_t> bytes;
};
using Payload = std::variant<JsonText, RawBytes>;

struct Answer {
  enum class Kind { Resolved, Rejected };
  Kind kind = Kind::Resolved;
  // Resolved: the result as JSON text. Rejected: the rejection text itself (not JSON-quoted).
  std::string body;

  static Answer resolved(std::string json) { return {Kind::Resolved, std::move(json)}; }
  static Answer rejected(std::string text) { return {Kind::Rejected, std::move(text)}; }

  bool ok() const { return kind == Kind::Resolved; }
  // The JSON value the page's call settles with: the result, or the rejection text as a JSON
  // string (bytes that are not UTF-8 become U+FFFD).
  std::string json_value() const;
};

// A rejection text longer than this is cut there (at a character boundary) and ends in "…".
inline constexpr size_t kMaxRejectionBytes = 4096;

// Where the answer goes. Called once, from any thread.
using Responder = std::function<void(Answer)>;

struct CommandCall {
  std::string name;
  Payload payload;
  page::CallOrigin origin;
  Responder respond;
};

// The settle-once end of a call. Copies share one settlement: the first settle() wins, later
// ones are ignored; when the last copy goes away unsettled, the call is rejected.
class PendingAnswer {
 public:
  PendingAnswer() = default;
  PendingAnswer(std::string command, Responder respond);

  // True when this settled the call, false when it had been settled already.
  bool settle(Answer answer) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace km::ipc
