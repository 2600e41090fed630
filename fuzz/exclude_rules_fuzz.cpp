// The stored exclusion rules: read, validated and written back.
#include "fuzz_input.h"
#include "model/exclude_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto rules = km::model::parse_exclude_rules(km::fuzz::as_text(data, size))) {
    static_cast<void>(km::model::validate_exclude_rules(*rules));
    static_cast<void>(km::model::exclude_rules_to_json(*rules));
  }
  return 0;
}
