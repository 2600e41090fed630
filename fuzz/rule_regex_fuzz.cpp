// The rule compiler: user patterns (first byte: kind and case) matched against a title.
#include "fuzz_input.h"
#include "model/rule_regex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto type = (data[0] & 1) ? km::model::MatchType::Regex : km::model::MatchType::Contains;
  const bool ignore_case = (data[0] & 2) != 0;
  const auto [pattern, subject] = km::fuzz::split_at_nul(km::fuzz::as_text(data + 1, size - 1));
  if (auto rule = km::model::build_rule_regex(type, pattern, ignore_case)) {
    static_cast<void>(rule->search(subject));
  }
  static_cast<void>(km::model::escape_rule_literal(pattern));
  return 0;
}
