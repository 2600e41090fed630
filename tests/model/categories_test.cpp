#include "model/categories.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "model/category_json.h"
#include "model/database.h"
#include "storage/settings_repo.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace km::model {
namespace {

using km::testing::must;
using km::testing::ScopedEnv;

TEST(ParseCategories, UpgradesLegacySingleRules) {
  struct Case {
    const char* element;
    std::vector<CategoryRule> rules;
    std::optional<int8_t> weight;
  };
  const CategoryRule legacy{CategoryField::Combined, MatchType::Regex, "Code|vim", true};
  const Case cases[] = {
      {R"({"path":["a"],"color":"c","rule":{"type":"regex","regex":"Code|vim"}})", {legacy}, 0},
      {R"({"path":["a"],"color":"c","weight":null,"rule":{"type":"regex","regex":"x",)"
       R"("ignore_case":false}})",
       {{CategoryField::Combined, MatchType::Regex, "x", false}},
       std::nullopt},
      {R"({"path":["a"],"color":"c","rule":{"type":"regex","regex":5,"ignore_case":"no"}})",
       {{CategoryField::Combined, MatchType::Regex, "", true}},
       0},
      {R"({"path":["a"],"color":"c","rule":{"type":"contains","regex":"x"}})", {}, 0},
      {R"({"path":["a"],"color":"c","rule":{"type":"Regex","regex":"x"}})", {}, 0},
      {R"({"path":["a"],"color":"c","rule":"regex"})", {}, 0},
      {R"({"path":["a"],"color":"c","weight":2})", {}, 2},
      {R"({"path":["a"],"color":"c","rules":[],"rule":{"type":"regex","regex":"x"}})", {}, 0},
  };
  for (const auto& c : cases) {
    auto list = parse_categories(std::string("[") + c.element + "]");
    ASSERT_TRUE(list) << c.element << ": " << list.error().detail;
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].rules, c.rules) << c.element;
    EXPECT_EQ((*list)[0].weight, c.weight) << c.element;
  }
}

TEST(ParseCategories, FailuresAreSerializationErrors) {
  for (const char* text : {"[", R"({"path":[]})", R"([{"path":["a"],"rules":[]}])", "[1]"}) {
    auto list = parse_categories(text);
    ASSERT_FALSE(list) << text;
    EXPECT_EQ(list.error().kind, ErrorKind::Serialization) << text;
  }
  EXPECT_TRUE(parse_categories("[1,").error().detail.find(" at line 1 column ") !=
              std::string::npos);
}

TEST(ValidateCategories, MessagesInCheckOrder) {
  auto cat = [](std::vector<std::string> path, std::optional<int8_t> weight,
                std::vector<CategoryRule> rules = {}) {
    return CategoryDef{std::move(path), std::move(rules), "#000000", weight};
  };
  const CategoryRule blank{CategoryField::App, MatchType::Contains, " \u3000", true};
  const CategoryRule bad_regex{CategoryField::Title, MatchType::Regex, "(x", true};
  const CategoryRule costly{CategoryField::Combined, MatchType::Regex, "\\pL{300}x1", true};
  const CategoryRule odd_contains{CategoryField::Title, MatchType::Contains, "(x[*\\", true};
  struct Case {
    std::vector<CategoryDef> list;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{cat({"仕事", "未分類"}, 2, {odd_contains})}, std::nullopt},
      {{cat({"a"}, std::nullopt), cat({"a"}, -2), cat({"", ""}, 0)}, std::nullopt},
      {{cat({"未分類"}, 0)}, "「未分類」は未分類用の予約名のためカテゴリ名に使えません"},
      {{cat({"未分類"}, 9, {blank})}, "「未分類」は未分類用の予約名のためカテゴリ名に使えません"},
      {{cat({}, 9)}, "カテゴリのパスが空です"},
      {{cat({"a"}, 3)}, "生産性の重みは -2〜+2 で指定してください（不正値: 3）"},
      {{cat({"a"}, -128)}, "生産性の重みは -2〜+2 で指定してください（不正値: -128）"},
      {{cat({"a"}, 3, {blank})}, "生産性の重みは -2〜+2 で指定してください（不正値: 3）"},
      {{cat({"a"}, 0, {blank, bad_regex})}, "カテゴリルールの値が空です"},
      {{cat({"a"}, 0, {bad_regex, blank})}, "正規表現が不正です: (x"},
      {{cat({"a"}, 0), cat({"b"}, 0, {{CategoryField::App, MatchType::Regex, "(?<=a)b", true}})},
       "正規表現が不正です: (?<=a)b"},
      {{cat({"a"}, 0, {costly, bad_regex})},
       "カテゴリ「a」の正規表現は大きすぎて照合が重くなるため使えません: \\pL{300}x1"},
      {{cat({"Work", "Dev"}, 0, {bad_regex, costly})}, "正規表現が不正です: (x"},
      {{cat({"a"}, 0, {{CategoryField::App, MatchType::Regex, "\\pL+", true}}),
        cat({"Work", "Dev"}, 1, {costly})},
       "カテゴリ「Work/Dev」の正規表現は大きすぎて照合が重くなるため使えません: \\pL{300}x1"},
  };
  for (const auto& c : cases) {
    auto valid = validate_categories(c.list);
    if (!c.message) {
      EXPECT_TRUE(valid) << valid.error().detail;
      continue;
    }
    ASSERT_FALSE(valid) << *c.message;
    EXPECT_EQ(valid.error(), AppError::other(*c.message));
  }
}

TEST(DefaultCategories, ShapeNamesAndRules) {
  for (util::Lang lang : util::kAllLangs) {
    auto list = default_categories(lang);
    ASSERT_EQ(list.size(), 9u);
    must(validate_categories(list));
    const std::string work = list[0].path[0];
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(list[i].path.at(0), work);
    EXPECT_EQ(list[7].path.at(0), list[6].path[0]);
    for (const auto& category : list) {
      for (const auto& rule : category.rules) {
        EXPECT_EQ(rule.match_type, MatchType::Regex);
        EXPECT_TRUE(rule.ignore_case);
      }
    }
  }
  auto en = default_categories(util::Lang::En);
  const std::vector<std::pair<std::vector<std::string>, std::string>> colors = {
      {{"Work"}, "#111111"},
      {{"Work", "Development"}, "#3B82F6"},
      {{"Work", "Office"}, "#14B8A6"},
      {{"Work", "Communication"}, "#8B5CF6"},
      {{"Work", "Design"}, "#F59E0B"},
      {{"Work", "Research"}, "#34D399"},
      {{"Browsing"}, "#374151"},
      {{"Browsing", "Social"}, "#EC4899"},
      {{"Browsing", "Entertainment"}, "#FB923C"},
  };
  const std::vector<std::optional<int8_t>> weights = {1, 2, 1, 1, 1, 1, 0, -1, -1};
  const std::vector<size_t> domain_counts = {0, 15, 7, 5, 6, 17, 0, 11, 13};
  for (size_t i = 0; i < en.size(); ++i) {
    EXPECT_EQ(en[i].path, colors[i].first);
    EXPECT_EQ(en[i].color, colors[i].second);
    EXPECT_EQ(en[i].weight, weights[i]);
    std::set<std::string> kinds;
    for (const auto& rule : en[i].rules) {
      kinds.insert(std::string(kCategoryFieldNames[static_cast<size_t>(rule.field)]));
      if (rule.field == CategoryField::Domain) {
        EXPECT_TRUE(rule.value.starts_with("^(?:(") && rule.value.ends_with("))$"));
        EXPECT_EQ(static_cast<size_t>(std::count(rule.value.begin(), rule.value.end(), '|')) + 1,
                  domain_counts[i])
            << i;
      }
    }
    if (domain_counts[i] == 0) {
      EXPECT_EQ(kinds.count("domain"), 0u);
    }
  }
  EXPECT_TRUE(en[0].rules.empty());
  EXPECT_EQ(en[5].rules.size(), 1u);
  ASSERT_EQ(en[6].rules.size(), 1u);
  EXPECT_EQ(en[6].rules[0].field, CategoryField::App);
  EXPECT_EQ(en[1].rules[0].field, CategoryField::Combined);
  EXPECT_EQ(en[1].rules[1].field, CategoryField::Domain);
  EXPECT_EQ(default_categories(util::Lang::De)[8].path,
            (std::vector<std::string>{"Surfen", "Unterhaltung"}));
  EXPECT_EQ(default_categories(util::Lang::Ja)[1].path, (std::vector<std::string>{"仕事", "開発"}));
}

// Which built-in category claims a text, first rule first, as the categorizer will.
std::optional<std::vector<std::string>> first_match(const std::vector<CategoryDef>& list,
                                                    CategoryField field, const std::string& text) {
  for (const auto& category : list) {
    for (const auto& rule : category.rules) {
      if (rule.field != field) continue;
      if (must(build_rule_regex(rule.match_type, rule.value, rule.ignore_case)).search(text)) {
        return category.path;
      }
    }
  }
  return std::nullopt;
}

TEST(DefaultCategories, RulesClaimTypicalActivity) {
  using Path = std::vector<std::string>;
  const auto list = default_categories(util::Lang::En);
  struct Case {
    CategoryField field;
    std::string text;
    std::optional<Path> path;
  };
  const Case cases[] = {
      {CategoryField::Combined, "code main.rs - VS Code", Path{"Work", "Development"}},
      {CategoryField::Combined, "gvim notes", std::nullopt},
      {CategoryField::Combined, "vim notes", Path{"Work", "Development"}},
      {CategoryField::Combined, "firefox Xで投稿", Path{"Browsing", "Social"}},
      {CategoryField::Combined, "firefox Xenon facts", std::nullopt},
      {CategoryField::Combined, "soffice Word count", Path{"Work", "Office"}},
      {CategoryField::Combined, "vlc movie.mkv - VLC", Path{"Browsing", "Entertainment"}},
      {CategoryField::Combined, "app Disney+ Hotstar", Path{"Browsing", "Entertainment"}},
      {CategoryField::Domain, "GitHub.com", Path{"Work", "Development"}},
      {CategoryField::Domain, "github.com.evil.net", std::nullopt},
      {CategoryField::Domain, "wikipedia.org", Path{"Work", "Research"}},
      {CategoryField::Domain, "youtu.be", Path{"Browsing", "Entertainment"}},
      {CategoryField::App, "firefox", Path{"Browsing"}},
      {CategoryField::App, "microsoft-edge", Path{"Browsing"}},
      {CategoryField::App, "cutting-edge", Path{"Browsing"}},
      {CategoryField::App, "hedge", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(first_match(list, c.field, c.text), c.path) << c.text;
}

class CategoryStepsTest : public km::testing::DataDirTest {
 protected:
  // A migrated schema with the given settings and no one-time step run yet.
  sqlite::Connection legacy_db(const std::vector<std::pair<std::string, std::string>>& rows) {
    auto conn = must(sqlite::Connection::open(data_dir() / "legacy.db"));
    must(storage::run_schema_migrations(conn));
    for (const auto& [key, value] : rows) must(storage::set_setting(conn, key, value));
    return conn;
  }
  std::optional<std::string> setting(sqlite::Connection& conn, const char* key) {
    return must(storage::get_setting(conn, key));
  }
};

TEST_F(CategoryStepsTest, FirstOpenSeedsBuiltInsInTheSystemLanguage) {
  ScopedEnv language("LANGUAGE", "fr_FR");
  std::string first_text;
  {
    auto conn = must(model::open_database(data_dir()));
    EXPECT_EQ(setting(conn, "language"), "fr");
    EXPECT_EQ(setting(conn, "categories_seeded"), "true");
    EXPECT_EQ(setting(conn, "category_rules_migrated"), "true");
    first_text = *setting(conn, "categories");
    auto list = must(load_categories(conn));
    EXPECT_EQ(list, default_categories(util::Lang::Fr));
    EXPECT_EQ(list[1].path, (std::vector<std::string>{"Travail", "Développement"}));
    EXPECT_EQ(first_text, must(categories_to_json(list)));
    EXPECT_NE(first_text.find("Développement"), std::string::npos);
  }
  auto again = must(model::open_database(data_dir()));
  EXPECT_EQ(setting(again, "categories"), first_text);
}

TEST_F(CategoryStepsTest, SeedLanguageFromTheStoredCode) {
  struct Case {
    std::string code;
    util::Lang lang;
  };
  const Case cases[] = {{"DE", util::Lang::De}, {"de", util::Lang::De}, {"xx", util::Lang::En}};
  for (const auto& c : cases) {
    std::filesystem::remove(data_dir() / "legacy.db");
    auto conn = legacy_db({{"language", c.code}});
    must(seed_categories(conn));
    EXPECT_EQ(must(load_categories(conn)), default_categories(c.lang)) << c.code;
  }
  std::filesystem::remove(data_dir() / "legacy.db");
  auto no_language = legacy_db({});
  must(seed_categories(no_language));
  EXPECT_EQ(must(load_categories(no_language)), default_categories(util::Lang::Ja));
}

TEST_F(CategoryStepsTest, SeedKeepsAnExistingListAndFailsOnAnUnreadableOne) {
  const std::string mine = R"([{"path":["Mine"],"rules":[],"color":"#000000"}])";
  {
    auto conn = legacy_db({{"categories", mine}});
    must(seed_categories(conn));
    EXPECT_EQ(setting(conn, "categories"), mine);
    EXPECT_EQ(setting(conn, "categories_seeded"), "true");
  }
  std::filesystem::remove(data_dir() / "legacy.db");
  auto broken = legacy_db({{"categories", "[{"}});
  auto seeded = seed_categories(broken);
  ASSERT_FALSE(seeded);
  EXPECT_EQ(seeded.error().kind, ErrorKind::Serialization);
  EXPECT_EQ(setting(broken, "categories_seeded"), std::nullopt);
  EXPECT_EQ(setting(broken, "categories"), "[{");
}

TEST_F(CategoryStepsTest, RuleMigrationRewritesOnlyLegacyLists) {
  const std::string modern =
      R"([{"path":["B"],"rules":[],"color":"c","weight":null, "zeta":1},  {"rules":[],"path":["A"],"color":"c"}])";
  struct Case {
    std::optional<std::string> stored;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {modern, modern},
      {"not json", "not json"},
      {R"({"rule":{}})", R"({"rule":{}})"},
      {std::nullopt, std::nullopt},
      {R"([{"rules":[],"path":["A"]},{"path":["L"],"color":"c","rule":{"type":"regex","regex":"v"},"x":[2,1]},3])",
       R"([{"path":["A"],"rules":[]},{"color":"c","path":["L"],"rules":[{"field":"combined",)"
       R"("ignore_case":true,"match_type":"regex","value":"v"}],"x":[2,1]},3])"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(data_dir() / "legacy.db");
    auto conn = legacy_db({});
    if (c.stored) must(storage::set_setting(conn, "categories", *c.stored));
    must(migrate_category_rules(conn));
    EXPECT_EQ(setting(conn, "categories"), c.after) << c.stored.value_or("(none)");
    EXPECT_EQ(setting(conn, "category_rules_migrated"), "true");
  }
}

TEST_F(CategoryStepsTest, OpenUpgradesALegacyListBeforeReadingIt) {
  {
    auto conn = legacy_db(
        {{"language", "ja"},
         {"categories",
          R"([{"path":["仕事"],"color":"#111111","rule":{"type":"regex","regex":"vim"}}])"}});
  }
  std::filesystem::rename(data_dir() / "legacy.db", data_dir() / storage::kDatabaseFileName);
  auto conn = must(model::open_database(data_dir()));
  auto list = must(load_categories(conn));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].rules,
            (std::vector<CategoryRule>{{CategoryField::Combined, MatchType::Regex, "vim", true}}));
  EXPECT_EQ(list[0].weight, 0);
  EXPECT_EQ(setting(conn, "categories").value().find("\"rule\""), std::string::npos);
}

}  // namespace
}  // namespace km::model
