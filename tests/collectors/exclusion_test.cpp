#include "collectors/exclusion.h"

#include <gtest/gtest.h>

namespace km::collectors {
namespace {

using model::ExcludeField;
using model::ExcludeRule;
using model::MatchType;

ExcludeRule rule(ExcludeField field, MatchType type, std::string value, bool ignore_case = true) {
  return ExcludeRule{field, type, std::move(value), ignore_case};
}

struct Sample {
  const char* app;
  const char* title;
  const char* domain;
  bool excluded;
};

void expect_samples(const std::vector<ExcludeRule>& rules, const std::vector<Sample>& samples) {
  ExcludeCache cache;
  cache.refresh(rules);
  for (const auto& s : samples) {
    SCOPED_TRACE(::testing::Message() << s.app << " | " << s.title << " | " << s.domain);
    EXPECT_EQ(cache.is_excluded(s.app, s.title, s.domain), s.excluded);
  }
}

TEST(Exclusion, EachFieldTestsItsOwnText) {
  expect_samples({rule(ExcludeField::Any, MatchType::Contains, "chrome")},
                 {{"chrome", "Inbox", "", true},
                  {"code", "chrome flags - notes", "", true},
                  {"firefox", "Inbox", "chrome.com", false}});
  expect_samples(
      {rule(ExcludeField::Domain, MatchType::Contains, "bank.example")},
      {{"chromium", "My bank", "bank.example", true}, {"bank.example", "bank.example", "", false}});
  expect_samples({rule(ExcludeField::Title, MatchType::Contains, "Secret")},
                 {{"code", "top secret plan", "", true}, {"Secret", "plan", "Secret", false}});
}

TEST(Exclusion, ContainsIsLiteralAndRegexIsAPattern) {
  expect_samples({rule(ExcludeField::App, MatchType::Contains, "a.b")},
                 {{"xa.by", "", "", true}, {"axb", "", "", false}});
  expect_samples({rule(ExcludeField::App, MatchType::Regex, "a.b")},
                 {{"a.b", "", "", true}, {"axb", "", "", true}});
  expect_samples({rule(ExcludeField::App, MatchType::Regex, "^code$")},
                 {{"code", "", "", true}, {"vscode", "", "", false}});
  expect_samples({rule(ExcludeField::App, MatchType::Contains, "Chrome", false)},
                 {{"chrome", "", "", false}, {"Chrome", "", "", true}});
  expect_samples({rule(ExcludeField::App, MatchType::Contains, "Chrome", true)},
                 {{"chrome", "", "", true}});
  // An empty contains value matches every text of its field.
  expect_samples({rule(ExcludeField::Title, MatchType::Contains, "")}, {{"a", "", "", true}});
  // A domain pattern that matches the empty text excludes samples without a page.
  expect_samples({rule(ExcludeField::Domain, MatchType::Regex, "^$")},
                 {{"code", "main.cpp", "", true}, {"chromium", "x", "example.com", false}});
  expect_samples({}, {{"anything", "at all", "example.com", false}});
}

TEST(Exclusion, ABadPatternIsSkippedAndSaidOnceOnStandardError) {
  std::vector<ExcludeRule> rules = {rule(ExcludeField::App, MatchType::Regex, "(unclosed"),
                                    rule(ExcludeField::App, MatchType::Contains, "slack")};
  ExcludeCache cache;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(cache.refresh(rules));
  EXPECT_FALSE(cache.refresh(rules));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("[exclude] 不正な正規表現をスキップ: (unclosed ("), 0u) << err;
  EXPECT_EQ(err.find("[exclude]", 1), std::string::npos) << "written once, not per refresh";
  EXPECT_EQ(cache.compiled_count(), 1u);
  EXPECT_TRUE(cache.is_excluded("slack", "", ""));
}

TEST(Exclusion, RecompilesOnlyWhenTheListChanges) {
  auto a = rule(ExcludeField::App, MatchType::Contains, "slack");
  auto b = rule(ExcludeField::Title, MatchType::Regex, "^Private");
  ExcludeCache cache;
  EXPECT_FALSE(cache.refresh({})) << "the empty cache already matches an empty list";
  EXPECT_TRUE(cache.refresh({a, b}));
  EXPECT_FALSE(cache.refresh({a, b}));
  EXPECT_TRUE(cache.refresh({b, a})) << "a new order is a change";
  EXPECT_TRUE(cache.is_excluded("slack", "", ""));
  EXPECT_TRUE(cache.is_excluded("", "Private notes", ""));
  auto b_case = b;
  b_case.ignore_case = false;
  EXPECT_TRUE(cache.refresh({b_case, a}));
  auto a_value = a;
  a_value.value = "slack ";
  EXPECT_TRUE(cache.refresh({b_case, a_value}));
  EXPECT_FALSE(cache.is_excluded("slack", "", ""));
  EXPECT_TRUE(cache.refresh({}));
  EXPECT_EQ(cache.compiled_count(), 0u);
}

}  // namespace
}  // namespace km::collectors
