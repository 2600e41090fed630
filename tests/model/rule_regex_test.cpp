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

// A category rule's program is bounded, so that no rule of a stored list can cost every view
// seconds to compile; the rules people write, counted Unicode classes included, stay inside it.
TEST(BuildBoundedRuleRegex, AcceptsTheRulesPeopleWrite) {
  const auto names = [](int count) {
    std::string names;
    for (int i = 0; i < count; ++i)
      names += (i ? "|" : "") + std::string("site") + std::to_string(i);
    return "^(?:" + names + ")$";
  };
  const std::string forty_apps =
      "(?:Visual Studio Code|IntelliJ IDEA|PyCharm|WebStorm|CLion|Rider|GoLand|Android Studio|"
      "Xcode|Sublime Text|Atom|Emacs|Neovim|Vim|Notepad\\+\\+|Eclipse|NetBeans|Zed|Cursor|Kate|"
      "Gedit|Geany|BBEdit|Nova|Fleet|RStudio|Spyder|Jupyter|DataGrip|Postman|Insomnia|DBeaver|"
      "pgAdmin|Docker Desktop|GitKraken|Sourcetree|Tower|Fork|Meld|Beyond Compare)";
  struct Case {
    MatchType type;
    std::string value;
    bool ignore_case;
    std::string matching;  // a text it matches; none: not tried
  };
  const Case cases[] = {
      {MatchType::Regex, "^[\\pL\\pN ]{1,60} - Figma$", true, "Design review - Figma"},
      {MatchType::Regex, "^[\\pL\\pN ]{1,60} - Figma$", false, "設計 レビュー 2 - Figma"},
      {MatchType::Regex, "\\pL{1,60}", true, "é"},
      {MatchType::Regex, "^[\\pL\\pN\\s\\pP]{1,80}$", true, "Re: the plan, again."},
      {MatchType::Regex, "[\\pL\\pN ]{1,100} \\| Slack", true, "general | Slack"},
      {MatchType::Regex, "\\pL{30}", true, std::string(30, 'a')},
      {MatchType::Regex, "(?:\\pL|\\pN){20}", true, "abcdefghij0123456789"},
      {MatchType::Regex, "\\p{Han}{2,50}", false, "日本語"},
      {MatchType::Regex, "\\p{Hiragana}+|\\p{Katakana}+", false, "カタカナ"},
      {MatchType::Regex, "(VS ?Code|Visual Studio|Cursor|nvim|\\bvim\\b|IntelliJ)", true, "VSCode"},
      {MatchType::Regex, forty_apps, true, "Beyond Compare 4"},
      {MatchType::Regex, names(200), true, "SITE199"},
      {MatchType::Regex, "\\pL+\\s+\\pL+", true, "two words"},
      {MatchType::Regex, "x{1000}", false, std::string(1000, 'x')},
      {MatchType::Contains, std::string(20000, 'e') + "\u00e9\u00df\u212a", true, ""},
  };
  for (const auto& c : cases) {
    auto re = build_bounded_rule_regex(c.type, c.value, c.ignore_case);
    ASSERT_TRUE(re) << c.value.substr(0, 60) << ": " << re.error().detail;
    if (!c.matching.empty()) {
      EXPECT_TRUE(re->search(c.matching)) << c.value.substr(0, 60);
    }
  }
}

// What the bound is for: ten characters that compile to a third of a million instructions, which
// took a quarter of a second each to build for every view of a list of twenty. Refused quickly,
// and told apart from a pattern that is merely wrong.
TEST(BuildBoundedRuleRegex, RefusesProgramsOutOfProportionToTheirText) {
  struct Case {
    std::string value;
    bool ignore_case;
    bool engine_builds;  // whether the engine alone, at its own limit, would build it
  };
  const Case cases[] = {
      {"\\pL{300}x1", true, true},
      {"\\pL{300}x1", false, true},
      {"[\\pL\\pN ]{1,60} - (?:[\\pL\\pN ]{1,60} - ){1,4}Figma", true, true},
      {"\\pL{1000}", true, false},
  };
  for (const auto& c : cases) {
    auto re = build_bounded_rule_regex(MatchType::Regex, c.value, c.ignore_case);
    ASSERT_FALSE(re) << c.value;
    EXPECT_TRUE(is_costly_rule_error(re.error())) << c.value << ": " << re.error().detail;
    EXPECT_EQ(build_rule_regex(MatchType::Regex, c.value, c.ignore_case).has_value(),
              c.engine_builds)
        << c.value;
  }
  EXPECT_TRUE(
      build_bounded_rule_regex(MatchType::Regex, "^(?:github\\.com)$", true)->search("GitHub.com"));
  // A bad pattern is a bad pattern, not a costly one.
  auto bad = build_bounded_rule_regex(MatchType::Regex, "(", true);
  ASSERT_FALSE(bad);
  EXPECT_FALSE(is_costly_rule_error(bad.error()));
  EXPECT_FALSE(is_costly_rule_error(AppError::db("compiled pattern out of proportion")));
  EXPECT_EQ(rule_program_limit(0), 150000);
  EXPECT_EQ(rule_program_limit(10000), 640000);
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
