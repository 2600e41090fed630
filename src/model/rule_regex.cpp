#include "model/rule_regex.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>

#include "model/rule_alphabet.h"

namespace km::model {

std::string_view match_type_name(MatchType type) {
  return kMatchTypeNames[static_cast<size_t>(type)];
}

Result<MatchType> deserialize_match_type(const util::Json& value) {
  auto index = util::read_variant(value, kMatchTypeNames);
  if (!index) return fail(index.error());
  return static_cast<MatchType>(*index);
}

void serialize_match_type(MatchType type, util::Json& object) {
  object["match_type"] = match_type_name(type);
}

bool RuleRegex::search(std::string_view text) const {
  if (!alphabet_) return search_mapped(text);
  std::string mapped;
  alphabet_->map(text, mapped);
  return search_mapped(mapped);
}

bool RuleRegex::search_mapped(std::string_view mapped) const {
  return RE2::PartialMatch(re2::StringPiece(mapped.data(), mapped.size()), *re_);
}

const std::string& RuleRegex::pattern() const { return re_->pattern(); }

std::string escape_rule_literal(std::string_view value) {
  return RE2::QuoteMeta(re2::StringPiece(value.data(), value.size()));
}

namespace {

// [\pL\pN ]{1,60}, a name of up to sixty letters, digits and spaces, compiles to 80,000
// instructions: every copy of a Unicode class is a UTF-8 automaton of a thousand or more. The
// floor leaves room for such a class counted up to about a hundred and ten, which compiles in a
// tenth of a second, and stays well under \pL{300}x1 (358,000 instructions, a quarter of a
// second to build and too large for the engine's fast matcher).
constexpr int64_t kRuleProgramFloor = 150'000;
constexpr int64_t kRuleProgramPerByte = 64;
constexpr std::string_view kCostlyRule = "compiled pattern out of proportion to its text";

std::string rule_pattern(MatchType type, std::string_view value) {
  return type == MatchType::Contains ? escape_rule_literal(value) : std::string(value);
}

RE2::Options rule_options(bool ignore_case) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(!ignore_case);
  return options;
}

}  // namespace

Result<RuleRegex> build_rule_regex(MatchType type, std::string_view value, bool ignore_case) {
  auto re = std::make_shared<const RE2>(rule_pattern(type, value), rule_options(ignore_case));
  if (!re->ok()) return fail_other(re->error());
  return RuleRegex(std::move(re));
}

int64_t rule_program_limit(size_t pattern_bytes) {
  const int64_t bytes = static_cast<int64_t>(std::min<size_t>(pattern_bytes, 1 << 24));
  return std::max(kRuleProgramFloor, kRuleProgramPerByte * bytes);
}

Result<RuleRegex> build_bounded_rule_regex(MatchType type, std::string_view value,
                                           bool ignore_case) {
  const std::string pattern = rule_pattern(type, value);
  const int64_t limit = rule_program_limit(pattern.size());
  auto costly = [&](int64_t size) {
    return fail_other(fmt::format("{} ({} instructions, at most {})", kCostlyRule, size, limit));
  };
  if (type == MatchType::Regex) {
    if (auto reduced = reduce_rule_pattern(pattern, ignore_case)) {
      if (reduced->written_program_size > limit) return costly(reduced->written_program_size);
      auto re = std::make_shared<const RE2>(reduced->pattern, rule_options(ignore_case));
      if (re->ok()) return RuleRegex(std::move(re), std::move(reduced->alphabet));
      // The engine's own error comes from the pattern as written.
    }
  }
  RE2::Options options = rule_options(ignore_case);
  // The engine gives up compiling once its program passes about one instruction for every 16
  // bytes of max_mem: 32 bytes an instruction leaves room for twice the limit, so a pattern far
  // past it is refused without being built whole; the default stays the most any rule gets.
  const int64_t default_mem = RE2::Options().max_mem();
  options.set_max_mem(std::min(default_mem, limit * 32 + (64 << 10)));
  auto re = std::make_shared<const RE2>(pattern, options);
  if (re->error_code() == RE2::ErrorPatternTooLarge) return fail_other(std::string(kCostlyRule));
  if (!re->ok()) return fail_other(re->error());
  if (re->ProgramSize() > limit) return costly(re->ProgramSize());
  return RuleRegex(std::move(re));
}

bool is_costly_rule_error(const AppError& error) {
  return error.kind == ErrorKind::Other && error.detail.starts_with(kCostlyRule);
}

}  // namespace km::model
