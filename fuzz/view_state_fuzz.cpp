// The page's view-state message as the host receives it: a state taken is the text of a JSON
// object within the size and depth bounds.
#include <nlohmann/json.hpp>

#include "fuzz_input.h"
#include "ipc/view_state_message.h"
#include "util/json_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace km::ipc;
  const std::string_view text = km::fuzz::as_text(data, size);
  auto message = read_view_state_message(text);
  if (!message) return 0;
  const auto* keep = std::get_if<KeepViewState>(&*message);
  if (keep == nullptr) return 0;
  if (keep->state.size() > kViewStateLimit) __builtin_trap();
  auto value = nlohmann::json::parse(keep->state, nullptr, false);
  if (!value.is_object() || !km::util::json_depth_within(value)) __builtin_trap();
  return 0;
}
