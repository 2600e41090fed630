#include "model/rule_regex.h"

#include <gtest/gtest.h>

#include <string>

namespace km::model {
namespace {

struct MatchCase {
  MatchType type;
  std::string value;
  bool ignore_case;
  std::string text;
  bool matches;
};

void check(const MatchCase& c) {
  auto re = build_rule_regex(c.type, c.value, c.ignore_case);
  ASSERT_TRUE(re) << c.value << ": " << re.error().detail;
  EXPECT_EQ(re->search(c.text), c.matches)
      << match_type_name(c.type) << " " << c.value << " on " << c.text;
}

TEST(BuildRuleRegex, ContainsMatchesTheLiteralAnywhere) {
  const MatchCase cases[] = {
      {MatchType::Contains, "a.b", false, "xxa.byy", true},
      {MatchType::Contains, "a.b", false, "axb", false},
      {MatchType::Contains, "C++ (x)", false, "my C++ (x) ide", true},
      {MatchType::Contains, "C++ (x)", false, "CC (x)", false},
      {MatchType::Contains, "^start", false, "^start here", true},
      {MatchType::Contains, "^start", false, "start here", false},
      {MatchType::Contains, "[a-z]*", false, "abc", false},
      {MatchType::Contains, "$1\\d", false, "cost $1\\d", true},
      {MatchType::Contains, "slack", true, "SLACK.exe", true},
      {MatchType::Contains, "slack", false, "SLACK.exe", false},
      {MatchType::Contains, "", false, "anything", true},
  };
  for (const auto& c : cases) check(c);
}

TEST(BuildRuleRegex, RegexIsSearchedUnanchoredAsWritten) {
  const MatchCase cases[] = {
      {MatchType::Regex, "^start", false, "start here", true},
      {MatchType::Regex, "^start", false, "a start", false},
      {MatchType::Regex, "a.b", false, "axb", true},
      {MatchType::Regex, "(?i)code", false, "VS CODE", true},
      {MatchType::Regex, "code", false, "VS CODE", false},
      {MatchType::Regex, " code", false, "vs code", true},  // not trimmed
      {MatchType::Regex, "^(?:(github\\.com|gitlab\\.com))$", true, "GitHub.com", true},
      {MatchType::Regex, "^(?:(github\\.com|gitlab\\.com))$", true, "github.community", false},
  };
  for (const auto& c : cases) check(c);
}

// Case folding is Unicode-aware; the classes \b, \w, \d and \s are ASCII-only.
TEST(BuildRuleRegex, UnicodeCaseFoldingWithAsciiClasses) {
  const MatchCase cases[] = {
      {MatchType::Contains, "ÉCOLE", true, "une école", true},
      {MatchType::Contains, "straße", true, "STRASSE", false},  // simple folding only
      {MatchType::Regex, "ωμέγα", true, "ΩΜΈΓΑ", true},
      {MatchType::Regex, "\\bX\\b", true, "Xで投稿", true},
      {MatchType::Regex, "\\bX\\b", true, "Xenon", false},
      {MatchType::Regex, "\\bcaf\\b", false, "café", true},
      {MatchType::Regex, "\\w", false, "日本語", false},
      {MatchType::Regex, "\\d", false, "٣", false},
      {MatchType::Regex, "\\s", false, "a\u3000b", false},
      {MatchType::Regex, "\\pL", false, "日本語", true},
  };
  for (const auto& c : cases) check(c);
}

TEST(BuildRuleRegex, RefusesWhatALinearEngineCannotRun) {
  for (const char* pattern : {"(", "a)", "[z-a]", "(?=x)", "(?!x)", "(?<=x)y", "(a)\\1", "*"}) {
    auto re = build_rule_regex(MatchType::Regex, pattern, true);
    ASSERT_FALSE(re) << pattern;
    EXPECT_EQ(re.error().kind, ErrorKind::Other);
    EXPECT_FALSE(re.error().detail.empty());
    EXPECT_TRUE(build_rule_regex(MatchType::Contains, pattern, true)) << pattern;
  }
}

// A category rule's program is bounded in proportion to its text, so that no rule of a stored
// list can cost every view seconds to compile; rules people write stay far inside the bound.
TEST(BuildBoundedRuleRegex, RefusesProgramsOutOfProportionToTheirText) {
  struct Case {
    MatchType type;
    std::string value;
    bool ignore_case;
    bool accepted;
  };
  const std::string long_alternation = [] {
    std::string names;
    for (int i = 0; i < 200; ++i) names += (i ? "|" : "") + std::string("site") + std::to_string(i);
    return "^(?:" + names + ")$";
  }();
  const Case cases[] = {
      {MatchType::Regex, "(VS ?Code|Visual Studio|Cursor|nvim|\\bvim\\b|IntelliJ)", true, true},
      {MatchType::Regex, "\\pL+\\s+\\pL+", true, true},
      {MatchType::Regex, "\\pL{3}", true, true},
      {MatchType::Regex, "\\p{Han}{50}", false, true},
      {MatchType::Regex, "x{1000}", false, true},
      {MatchType::Regex, long_alternation, true, true},
      {MatchType::Contains, std::string(20000, 'e') + "\u00e9\u00df\u212a", true, true},
      // Ten characters that compile to a third of a million instructions.
      {MatchType::Regex, "\\pL{300}x1", true, false},
      {MatchType::Regex, "\\pL{300}x1", false, false},
      {MatchType::Regex, "\\pL{30}", true, false},
      {MatchType::Regex, "(?:\\pL|\\pN){20}", true, false},
      {MatchType::Regex, "\\pL{1000}", true, false},
  };
  for (const auto& c : cases) {
    auto re = build_bounded_rule_regex(c.type, c.value, c.ignore_case);
    const std::string shown = c.value.substr(0, 60);
    ASSERT_EQ(re.has_value(), c.accepted) << shown;
    if (!c.accepted) {
      EXPECT_TRUE(is_costly_rule_error(re.error())) << shown << ": " << re.error().detail;
      // The engine alone would build them, all but \pL{1000}, which is past its own limit.
      EXPECT_EQ(build_rule_regex(c.type, c.value, c.ignore_case).has_value(),
                c.value != "\\pL{1000}")
          << shown;
    }
  }
  EXPECT_TRUE(
      build_bounded_rule_regex(MatchType::Regex, "^(?:github\\.com)$", true)->search("GitHub.com"));
  // A bad pattern is a bad pattern, not a costly one.
  auto bad = build_bounded_rule_regex(MatchType::Regex, "(", true);
  ASSERT_FALSE(bad);
  EXPECT_FALSE(is_costly_rule_error(bad.error()));
  EXPECT_FALSE(is_costly_rule_error(AppError::db("compiled pattern out of proportion")));
  EXPECT_EQ(rule_program_limit(0), 5000);
  EXPECT_EQ(rule_program_limit(1000), 64000);
}

TEST(BuildRuleRegex, CatastrophicPatternOnALongTitleReturns) {
  auto re = build_rule_regex(MatchType::Regex, "(a+)+$", false);
  ASSERT_TRUE(re);
  const std::string title = std::string(100000, 'a') + "!";
  EXPECT_FALSE(re->search(title));
  auto nested = build_rule_regex(MatchType::Regex, "^(\\w+\\s?)*$", false);
  ASSERT_TRUE(nested);
  EXPECT_FALSE(nested->search(std::string(50000, 'x') + " x!"));
}

TEST(MatchTypeJson, NamesAndOneMemberObjects) {
  EXPECT_EQ(*deserialize_match_type(util::Json("regex")), MatchType::Regex);
  EXPECT_EQ(*deserialize_match_type(util::Json::parse(R"({"contains":null})")),
            MatchType::Contains);
  auto capital = deserialize_match_type(util::Json("Regex"));
  ASSERT_FALSE(capital);
  EXPECT_EQ(capital.error().detail, "unknown variant `Regex`, expected `contains` or `regex`");
  util::Json object = util::Json::object();
  serialize_match_type(MatchType::Contains, object);
  EXPECT_EQ(object.dump(), R"({"match_type":"contains"})");
}

}  // namespace
}  // namespace km::model
