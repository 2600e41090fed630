// The lenient and the strict JSON readers, and the writers they feed.
#include <nlohmann/json.hpp>

#include "fuzz_input.h"
#include "util/json_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = km::fuzz::as_text(data, size);
  if (auto lenient = km::util::parse_json(text)) {
    static_cast<void>(km::util::dump_json(*lenient));
    static_cast<void>(km::util::to_ordered_json(*lenient));
  }
  if (auto strict = km::util::parse_json_strict(text))
    static_cast<void>(km::util::dump_json(*strict));
  return 0;
}
