// The rule compiler: user patterns (first byte: kind, case and the category rules' bound)
// matched against a title; a pattern the bounded compiler shrinks is checked against the engine.
#include "fuzz_input.h"
#include "model/rule_regex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto type = (data[0] & 1) ? km::model::MatchType::Regex : km::model::MatchType::Contains;
  const bool ignore_case = (data[0] & 2) != 0;
  const auto build =
      (data[0] & 4) != 0 ? km::model::build_bounded_rule_regex : km::model::build_rule_regex;
  const auto [pattern, subject] = km::fuzz::split_at_nul(km::fuzz::as_text(data + 1, size - 1));
  if (auto rule = build(type, pattern, ignore_case)) {
    const bool found = rule->search(subject);
    // A pattern compiled over its own alphabet answers as the pattern as written.
    if (rule->alphabet()) {
      auto written = km::model::build_rule_regex(type, pattern, ignore_case);
      if (written && written->search(subject) != found) __builtin_trap();
    }
  }
  static_cast<void>(km::model::escape_rule_literal(pattern));
  return 0;
}
