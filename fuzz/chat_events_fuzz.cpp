// The event stream of a streamed chat answer as the network hands it over: the same bytes cut
// anywhere read the same as in one piece. The first byte sets a small size bound, so that its
// edges come within reach; the next four seed the cuts.
#include <algorithm>
#include <cstring>

#include "fuzz_input.h"
#include "llm/chat.h"

namespace {

struct Outcome {
  km::llm::ChatStreamResult result;
  std::optional<std::string> server_error;
  std::optional<std::string> refusal;
  bool done = false;
  bool received_any = false;
  bool operator==(const Outcome&) const = default;
};

Outcome outcome_of(const km::llm::ChatEventStream& stream) {
  return {stream.result(), stream.server_error(), stream.refusal(), stream.done(),
          stream.received_any()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const size_t bound = 1 + data[0] % 96;
  uint32_t state = 0;
  std::memcpy(&state, data + 1, sizeof state);
  const std::string_view bytes = km::fuzz::as_text(data + 5, size - 5);

  km::llm::ChatEventStream whole(bound);
  whole.feed(bytes);

  km::llm::ChatEventStream cut(bound);
  state |= 1;  // xorshift never leaves zero
  for (size_t at = 0; at < bytes.size();) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Pieces from empty to a little over the bound, so that a cut lands on every byte of it.
    const size_t piece = std::min<size_t>(state % (bound + 4), bytes.size() - at);
    cut.feed(bytes.substr(at, piece));
    at += piece;
  }
  if (outcome_of(whole) != outcome_of(cut)) __builtin_trap();
  return 0;
}
