#include "model/exclude_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/database.h"
#include "storage/settings_repo.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace km::model {
namespace {

using km::testing::must;

TEST(ExcludeRulesJson, ReadsObjectsPositionalArraysAndEnumObjects) {
  struct Case {
    const char* text;
    std::vector<ExcludeRule> rules;
  };
  const Case cases[] = {
      {"[]", {}},
      {" [ ] \n", {}},
      {R"([{"field":"any","match_type":"contains","value":"Slack"}])",
       {{ExcludeField::Any, MatchType::Contains, "Slack", true}}},
      {R"([{"value":"x","ignore_case":false,"field":"title","match_type":"regex","later":[1]}])",
       {{ExcludeField::Title, MatchType::Regex, "x", false}}},
      {R"([["domain","regex","^a$"],["app","contains","b",false]])",
       {{ExcludeField::Domain, MatchType::Regex, "^a$", true},
        {ExcludeField::App, MatchType::Contains, "b", false}}},
      {R"([{"field":{"app":null},"match_type":{"regex":null},"value":""}])",
       {{ExcludeField::App, MatchType::Regex, "", true}}},
  };
  for (const auto& c : cases) {
    auto rules = parse_exclude_rules(c.text);
    ASSERT_TRUE(rules) << c.text << ": " << rules.error().detail;
    EXPECT_EQ(*rules, c.rules) << c.text;
  }
}

TEST(ExcludeRulesJson, RefusesWithTheReaderMessage) {
  struct Case {
    const char* text;
    const char* message;  // a prefix of the message
  };
  const Case cases[] = {
      {R"({})", "invalid type: map, expected a sequence"},
      {R"([{"match_type":"contains","value":"x"}])", "missing field `field`"},
      {R"([{"field":"app","value":"x"}])", "missing field `match_type`"},
      {R"([{"field":"app","match_type":"contains"}])", "missing field `value`"},
      {R"([{"field":"app","match_type":"contains","value":"x","value":"y"}])",
       "duplicate field `value`"},
      {R"([{"field":"App","match_type":"contains","value":"x"}])",
       "unknown variant `App`, expected one of `app`, `title`, `domain`, `any`"},
      {R"([{"field":"combined","match_type":"contains","value":"x"}])",
       "unknown variant `combined`"},
      {R"([{"field":"app","match_type":"Contains","value":"x"}])",
       "unknown variant `Contains`, expected `contains` or `regex`"},
      {R"([{"field":"app","match_type":"contains","value":null}])",
       "invalid type: null, expected a string"},
      {R"([{"field":"app","match_type":"contains","value":"x","ignore_case":null}])",
       "invalid type: null, expected a boolean"},
      {R"([{"field":"app","match_type":"contains","value":"x","ignore_case":"true"}])",
       "invalid type: string \"true\", expected a boolean"},
      {R"([["app","contains"]])", "invalid length 2, expected struct ExcludeRule with 4 elements"},
      {R"([["app","contains","x",true,1]])", "invalid length 5, expected fewer elements in array"},
      {R"([7])", "invalid type: integer `7`, expected struct ExcludeRule"},
      {R"([{"field":{"app":1},"match_type":"contains","value":"x"}])",
       "invalid type: integer `1`, expected unit"},
      {R"([{"field":{},"match_type":"contains","value":"x"}])",
       "invalid value: map, expected map with a single key"},
      {R"([{"field":3,"match_type":"contains","value":"x"}])",
       "invalid type: integer `3`, expected string or map"},
      {R"([] x)", "syntax error"},
  };
  for (const auto& c : cases) {
    auto rules = parse_exclude_rules(c.text);
    ASSERT_FALSE(rules) << c.text;
    EXPECT_EQ(rules.error().kind, ErrorKind::Serialization);
    EXPECT_TRUE(rules.error().detail.starts_with(c.message))
        << c.text << " gave " << rules.error().detail;
  }
}

TEST(ExcludeRulesJson, WritesCompactInMemberOrder) {
  const std::vector<ExcludeRule> rules = {
      {ExcludeField::App, MatchType::Contains, "Slack", true},
      {ExcludeField::Any, MatchType::Regex, "\"q\"\\\t日本", false},
  };
  const std::string text = must(exclude_rules_to_json(rules));
  EXPECT_EQ(text,
            R"([{"field":"app","match_type":"contains","value":"Slack","ignore_case":true},)"
            R"({"field":"any","match_type":"regex","value":"\"q\"\\\t日本","ignore_case":false}])");
  EXPECT_EQ(must(parse_exclude_rules(text)), rules);
  EXPECT_EQ(must(exclude_rules_to_json({})), "[]");
}

TEST(ValidateExcludeRules, FirstBadRuleDecides) {
  using F = ExcludeField;
  using M = MatchType;
  struct Case {
    std::vector<ExcludeRule> rules;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{{F::App, M::Contains, " (unbalanced ", true}}, std::nullopt},
      {{{F::App, M::Regex, " ok ", true}}, std::nullopt},
      {{{F::Title, M::Contains, "\u3000\u3000", true}}, "除外ルールの値が空です"},
      {{{F::Title, M::Regex, "", true}}, "除外ルールの値が空です"},
      {{{F::Title, M::Regex, "(a", true}}, "正規表現が不正です: (a"},
      {{{F::Title, M::Regex, "(?=x)", true}}, "正規表現が不正です: (?=x)"},
      {{{F::App, M::Contains, "ok", true},
        {F::App, M::Contains, " ", true},
        {F::App, M::Regex, "(", true}},
       "除外ルールの値が空です"},
  };
  for (const auto& c : cases) {
    auto valid = validate_exclude_rules(c.rules);
    if (!c.message) {
      EXPECT_TRUE(valid) << valid.error().detail;
      continue;
    }
    ASSERT_FALSE(valid) << *c.message;
    EXPECT_EQ(valid.error(), AppError::other(*c.message));
  }
}

class MigrateExcludeAppsTest : public km::testing::DataDirTest {
 protected:
  // A migrated schema with the given settings and no one-time step run.
  sqlite::Connection legacy_db(std::optional<std::string> apps, std::optional<std::string> rules) {
    auto conn = must(sqlite::Connection::open(data_dir() / "legacy.db"));
    must(storage::run_schema_migrations(conn));
    if (apps) must(storage::set_setting(conn, "exclude_apps", *apps));
    if (rules) must(storage::set_setting(conn, "exclude_rules", *rules));
    return conn;
  }
};

TEST_F(MigrateExcludeAppsTest, LegacyNamesBecomeLiteralRulesOnlyWhenNoRuleExists) {
  const std::string existing =
      R"([{"field":"title","match_type":"contains","value":"secret","ignore_case":true}])";
  struct Case {
    std::optional<std::string> apps;
    std::optional<std::string> rules;
    std::optional<std::string> migrated;
  };
  const Case cases[] = {
      {R"(["Slack"])", "[]",
       R"([{"field":"app","match_type":"regex","value":"Slack","ignore_case":false}])"},
      {R"(["notepad++","a.exe"])", std::nullopt,
       R"([{"field":"app","match_type":"regex","value":"notepad\\+\\+","ignore_case":false},)"
       R"({"field":"app","match_type":"regex","value":"a\\.exe","ignore_case":false}])"},
      {R"(["Slack"])", existing, existing},
      {"not json", "[]", "[]"},
      {"[]", "[]", "[]"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(data_dir() / "legacy.db");
    auto conn = legacy_db(c.apps, c.rules);
    must(migrate_exclude_apps(conn));
    EXPECT_EQ(must(storage::get_setting(conn, "exclude_rules")), c.migrated)
        << c.apps.value_or("(none)");
    EXPECT_EQ(must(storage::get_setting(conn, "exclude_apps")), c.apps);
    EXPECT_EQ(must(storage::get_setting(conn, "exclude_rules_migrated")), "true");
  }
}

TEST_F(MigrateExcludeAppsTest, MigratedNameMatchesOnlyItself) {
  auto conn = legacy_db(R"(["notepad++"])", "[]");
  must(migrate_exclude_apps(conn));
  auto rules = must(parse_exclude_rules(*must(storage::get_setting(conn, "exclude_rules"))));
  ASSERT_EQ(rules.size(), 1u);
  must(validate_exclude_rules(rules));
  auto re = must(build_rule_regex(rules[0].match_type, rules[0].value, rules[0].ignore_case));
  EXPECT_TRUE(re.search("notepad++.exe"));
  EXPECT_FALSE(re.search("notepadd.exe"));
  EXPECT_FALSE(re.search("NOTEPAD++.exe"));
}

TEST_F(MigrateExcludeAppsTest, RunsOnceAndPartOfEveryOpen) {
  {
    auto conn = legacy_db(R"(["Slack"])", "[]");
    must(storage::set_setting(conn, "exclude_rules_migrated", "true"));
    must(migrate_exclude_apps(conn));
    EXPECT_EQ(must(storage::get_setting(conn, "exclude_rules")), "[]");
  }
  auto fresh = must(model::open_database(data_dir() / "fresh"));
  EXPECT_EQ(must(storage::get_setting(fresh, "exclude_rules_migrated")), "true");
  EXPECT_EQ(must(storage::get_setting(fresh, "exclude_rules")), "[]");
}

}  // namespace
}  // namespace km::model
