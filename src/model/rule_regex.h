// The match type of a rule and the one place where a rule value becomes a regular expression.
//
// Rule patterns are RE2: matching time grows linearly with the text, and look-around and
// back-references do not compile. Case folding under ignore_case is Unicode-aware, but the
// classes \b, \w, \d and \s are ASCII-only: a word boundary falls between "X" and "で", which
// is what titles in languages written without spaces need, and also between "caf" and "é".
//
// A RuleRegex is immutable and may be shared and used from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/app_error.h"
#include "util/json_reader.h"

namespace re2 {
class RE2;
}

namespace km::model {

class RuleAlphabet;

enum class MatchType { Contains, Regex };

inline constexpr std::array<std::string_view, 2> kMatchTypeNames = {"contains", "regex"};

std::string_view match_type_name(MatchType type);

// The member "match_type" of a rule object: a name or its one-member object form.
Result<MatchType> deserialize_match_type(const util::Json& value);
void serialize_match_type(MatchType type, util::Json& object);

class RuleRegex {
 public:
  // True when the expression matches anywhere in the text.
  bool search(std::string_view text) const;
  // search for a text already mapped into alphabet() (the text itself when there is none): who
  // tries several rules of one alphabet on one text maps it once.
  bool search_mapped(std::string_view mapped) const;
  // The compiled pattern: over alphabet() when it has one (rule_alphabet.h), so that it is
  // searched in the text that alphabet maps.
  const std::string& pattern() const;
  const std::shared_ptr<const RuleAlphabet>& alphabet() const { return alphabet_; }

 private:
  friend Result<RuleRegex> build_rule_regex(MatchType, std::string_view, bool);
  friend Result<RuleRegex> build_bounded_rule_regex(MatchType, std::string_view, bool);
  explicit RuleRegex(std::shared_ptr<const re2::RE2> re,
                     std::shared_ptr<const RuleAlphabet> alphabet = nullptr)
      : re_(std::move(re)), alphabet_(std::move(alphabet)) {}
  std::shared_ptr<const re2::RE2> re_;
  std::shared_ptr<const RuleAlphabet> alphabet_;
};

// "regex": the value as it stands; "contains": the value as an escaped literal. Case-insensitive
// for the whole pattern when ignore_case is set. A bad pattern gives an Other error carrying the
// engine's own text; "contains" never fails for valid UTF-8.
Result<RuleRegex> build_rule_regex(MatchType type, std::string_view value, bool ignore_case);

// build_rule_regex held to a bound, for the category rules that every view matches: a pattern
// whose compiled program is out of proportion to its text (more than rule_program_limit
// instructions) is refused with an error that is_costly_rule_error tells apart. The engine is
// given only the memory such a program needs, so it gives up on a far larger one early and a
// refusal costs little (\pL{1000} would take a tenth of a second only to fail). A pattern with
// Unicode property classes is measured, and compiled, over its own small alphabet
// (reduce_rule_pattern): [\pL\pN ]{1,60} then compiles to a few hundred instructions in a
// fraction of a millisecond instead of 80,000 in 40 ms, and matches the same texts.
Result<RuleRegex> build_bounded_rule_regex(MatchType type, std::string_view value,
                                           bool ignore_case);

// The instructions a bounded rule may compile to: 150,000 (a few hundred is usual, \pL+ takes
// 1,200, [\pL\pN ]{1,60} 80,000), or 64 for each byte of its pattern when that is more.
int64_t rule_program_limit(size_t pattern_bytes);

// The error of a pattern that build_bounded_rule_regex refused for its size.
bool is_costly_rule_error(const AppError& error);

// The value with every character that means something in a pattern escaped.
std::string escape_rule_literal(std::string_view value);

}  // namespace km::model
