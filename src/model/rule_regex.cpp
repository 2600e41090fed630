#include "model/rule_regex.h"

#include <re2/re2.h>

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
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

const std::string& RuleRegex::pattern() const { return re_->pattern(); }

std::string escape_rule_literal(std::string_view value) {
  return RE2::QuoteMeta(re2::StringPiece(value.data(), value.size()));
}

Result<RuleRegex> build_rule_regex(MatchType type, std::string_view value, bool ignore_case) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(!ignore_case);
  const std::string pattern =
      type == MatchType::Contains ? escape_rule_literal(value) : std::string(value);
  auto re = std::make_shared<const RE2>(pattern, options);
  if (!re->ok()) return fail_other(re->error());
  return RuleRegex(std::move(re));
}

}  // namespace km::model
