#include "commands/category_commands.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "commands/activity_fixture.h"
#include "model/category_json.h"
#include "support/temp_dir.h"

namespace km::commands {
namespace {

using km::testing::must;
using model::CategoryDef;

using km::testing::slurp;

class CategoryCommandsTest : public km::testing::ActivityDbTest {
 protected:
  std::string file(const std::string& name, const std::string& content) {
    const auto path = data_dir() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  std::string path(const std::string& name) { return (data_dir() / name).string(); }

  static CategoryDef work() {
    return CategoryDef{{"Work"},
                       {{model::CategoryField::App, model::MatchType::Contains, "editor", true}},
                       "#111111",
                       1};
  }
};

TEST_F(CategoryCommandsTest, SetValidatesAndStoresAsGiven) {
  ASSERT_TRUE(set_categories(*db_, {}));
  EXPECT_EQ(setting("categories"), "[]");
  EXPECT_TRUE(must(get_categories(*db_)).empty());

  const CategoryDef below_reserved{{"未分類", "x"}, {}, "#000000", std::nullopt};
  ASSERT_TRUE(set_categories(*db_, {work(), below_reserved}));
  EXPECT_EQ(must(get_categories(*db_)), (std::vector<CategoryDef>{work(), below_reserved}));

  struct Case {
    CategoryDef category;
    std::string message;
  };
  const Case refused[] = {
      {{{"未分類"}, {}, "#000000", 0}, "「未分類」は未分類用の予約名のためカテゴリ名に使えません"},
      {{{"Work"}, {}, "#000000", 3}, "生産性の重みは -2〜+2 で指定してください（不正値: 3）"},
      {{{"Work", "Dev"},
        {{model::CategoryField::Title, model::MatchType::Regex, "\\pL{300}x1", true}},
        "#000000",
        0},
       "カテゴリ「Work/Dev」の正規表現は大きすぎて照合が重くなるため使えません: \\pL{300}x1"},
  };
  for (const auto& c : refused) {
    auto result = set_categories(*db_, {work(), c.category});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), AppError::other(c.message));
  }
  EXPECT_EQ(must(get_categories(*db_)).size(), 2u);  // unchanged
}

// A list that came with rules the views cannot use (from a peer, or stored before the bound)
// keeps them: the editor is told which and why, and can still save other edits, a rename of
// their category included; a refused rule that is new, or one copy more, is refused as before.
TEST_F(CategoryCommandsTest, StoredRefusedRulesAreMarkedAndKeptThroughEdits) {
  using model::CategoryField;
  using model::MatchType;
  const model::CategoryRule costly{CategoryField::Title, MatchType::Regex, "\\pL{300}x1", true};
  const model::CategoryRule invalid{CategoryField::Title, MatchType::Regex, "(x", true};
  const model::CategoryRule ordinary{CategoryField::Title, MatchType::Regex,
                                     "^[\\pL\\pN ]{1,60} - Figma$", true};
  const CategoryDef design{{"Design"}, {costly, ordinary, invalid}, "#222222", 0};
  set("categories", must(model::categories_to_json({work(), design})));

  auto shown = must(categories_result_json(must(get_categories(*db_))));
  EXPECT_FALSE(shown[0]["rules"][0].contains("refused"));
  EXPECT_EQ(shown[1]["rules"][0]["refused"], "costly");
  EXPECT_FALSE(shown[1]["rules"][1].contains("refused"));
  EXPECT_EQ(shown[1]["rules"][2]["refused"], "invalid");
  // The page sends the list back with the marks; they are not stored.
  auto back = model::categories_from_value(nlohmann::json::parse(shown.dump()));
  ASSERT_TRUE(back) << back.error().detail;
  EXPECT_EQ(*back, (std::vector<CategoryDef>{work(), design}));

  CategoryDef edited = work();
  edited.color = "#333333";
  ASSERT_TRUE(set_categories(*db_, {edited, design}));
  EXPECT_EQ(must(get_categories(*db_)), (std::vector<CategoryDef>{edited, design}));

  const CategoryDef renamed{{"Art"}, design.rules, design.color, design.weight};
  ASSERT_TRUE(set_categories(*db_, {edited, renamed}));
  EXPECT_EQ(must(get_categories(*db_)), (std::vector<CategoryDef>{edited, renamed}));

  CategoryDef with_copy = edited;
  with_copy.rules.push_back(costly);
  CategoryDef with_new_rule = edited;
  with_new_rule.rules.push_back({CategoryField::App, MatchType::Regex, "\\pL{400}", true});
  for (const auto& list : {std::vector<CategoryDef>{with_copy, renamed},
                           std::vector<CategoryDef>{with_new_rule, renamed}}) {
    auto refused = set_categories(*db_, list);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().detail.find("の正規表現は大きすぎて照合が重くなるため使えません"),
              std::string::npos)
        << refused.error().detail;
  }
  EXPECT_EQ(must(get_categories(*db_)), (std::vector<CategoryDef>{edited, renamed}));
}

// The tester answers as the categorizer does, in its dialect: \pL is a class of letters, the
// combined text is the app, a space and the title, and a rule the views leave out says why.
TEST(CategoryRuleTester, AnswersAsTheCategorizer) {
  using model::CategoryField;
  using model::MatchType;
  struct Case {
    model::CategoryRule rule;
    RuleTestOutcome outcome;
  };
  const std::vector<Case> cases = {
      {{CategoryField::Title, MatchType::Regex, R"(^[\pL\pN ]{1,60} - Figma$)", true},
       RuleTestOutcome::Match},
      {{CategoryField::Title, MatchType::Regex, R"(^\pL+ - Figma$)", true},
       RuleTestOutcome::NoMatch},
      {{CategoryField::Combined, MatchType::Contains, "figma design", true},
       RuleTestOutcome::Match},
      {{CategoryField::App, MatchType::Regex, R"(^FIGMA$)", false}, RuleTestOutcome::NoMatch},
      {{CategoryField::Domain, MatchType::Regex, R"(^figma\.com$)", true}, RuleTestOutcome::Match},
      {{CategoryField::Title, MatchType::Regex, R"((?=Design))", true}, RuleTestOutcome::Invalid},
      {{CategoryField::Title, MatchType::Regex, R"(\pL{300}x1)", true}, RuleTestOutcome::Costly},
  };
  std::vector<model::CategoryRule> rules;
  std::vector<RuleTestOutcome> expected;
  for (const auto& c : cases) {
    rules.push_back(c.rule);
    expected.push_back(c.outcome);
  }
  EXPECT_EQ(test_category_rules(rules, "figma", "Design board - Figma", "figma.com"), expected);
  EXPECT_TRUE(test_category_rules({}, "figma", "", "").empty());
}

TEST_F(CategoryCommandsTest, ExportThenImportRoundTrip) {
  const CategoryDef named{
      {"開発", "レビュー"},
      {{model::CategoryField::Title, model::MatchType::Regex, "PR\t#\\d+", false}},
      "#EC4899",
      std::nullopt};
  ASSERT_TRUE(set_categories(*db_, {work(), named}));
  const std::string target = path("cats.JSON");
  EXPECT_EQ(must(export_categories(*db_, target)), target);
  const std::string written = slurp(target);
  EXPECT_EQ(written, must(model::categories_to_pretty_json({work(), named})));
  EXPECT_NE(written.find("開発"), std::string::npos);  // names stay readable
  EXPECT_NE(written.back(), '\n');

  set("categories", "[]");
  auto imported = must(import_categories(*db_, target));
  EXPECT_EQ(imported.categories, (std::vector<CategoryDef>{work(), named}));
  EXPECT_TRUE(imported.dropped_reserved.empty());
  EXPECT_EQ(must(get_categories(*db_)), (std::vector<CategoryDef>{work(), named}));
}

TEST_F(CategoryCommandsTest, ExportOfWhatIsStored) {
  struct Case {
    std::optional<std::string> stored;
    std::string exported;
  };
  const Case cases[] = {
      {std::nullopt, "[]"},
      // Legacy single rule written upgraded, missing weight as 0, missing ignore_case as true.
      {R"([{"path":["A"],"color":"#000000","rule":{"type":"regex","regex":"x+"}}])",
       "[\n  {\n    \"path\": [\n      \"A\"\n    ],\n    \"rules\": [\n      {\n"
       "        \"field\": \"combined\",\n        \"match_type\": \"regex\",\n"
       "        \"value\": \"x+\",\n        \"ignore_case\": true\n      }\n    ],\n"
       "    \"color\": \"#000000\",\n    \"weight\": 0\n  }\n]"},
      // JSON that is no category list: indented, members sorted.
      {R"({"z":1,"a":[]})", "{\n  \"a\": [],\n  \"z\": 1\n}"},
      // Not JSON at all: as it stands.
      {"not json {", "not json {"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exported);
    if (c.stored) {
      set("categories", *c.stored);
    } else {
      run("DELETE FROM settings WHERE key = 'categories'");
    }
    const std::string target = path("export.json");
    ASSERT_TRUE(export_categories(*db_, target));
    EXPECT_EQ(slurp(target), c.exported);
  }
}

TEST_F(CategoryCommandsTest, PathsAreChecked) {
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"cats.json", "絶対パスを指定してください: cats.json"},
      {path("cats.txt"), "許可されていないファイル形式です（許可: json）: " + path("cats.txt")},
  };
  for (const auto& c : cases) {
    auto exported = export_categories(*db_, c.path);
    ASSERT_FALSE(exported.has_value());
    EXPECT_EQ(exported.error(), AppError::other(c.message));
    auto imported = import_categories(*db_, c.path);
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error(), AppError::other(c.message));
  }
}

TEST_F(CategoryCommandsTest, FailedExportKeepsThePreviousFile) {
  const std::string target = file("kept.json", "previous export");
  // A file-size limit makes the write fail half way, as a full disk would.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = saved;
  tiny.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  auto result = export_categories(*db_, target);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::Other);
  EXPECT_NE(result.error().detail.find("(os error 27)"), std::string::npos);
  EXPECT_EQ(slurp(target), "previous export");
}

TEST_F(CategoryCommandsTest, ImportDropsReservedEntriesAndReportsThem) {
  const std::string source = file(
      "in.json",
      R"([{"path":["未分類"],"rules":[],"color":"#6B7280"},)"
      R"({"path":["Work"],"rules":[{"field":"app","match_type":"contains","value":"editor"}],"color":"#111111","weight":1},)"
      R"({"path":["未分類"],"rules":[],"color":"#6B7280","weight":null},)"
      R"({"path":["未分類","kept"],"rules":[],"color":"#6B7280"}])");
  auto result = must(import_categories(*db_, source));
  EXPECT_EQ(result.dropped_reserved, (std::vector<std::string>{"未分類", "未分類"}));
  ASSERT_EQ(result.categories.size(), 2u);
  EXPECT_EQ(result.categories[0], work());
  EXPECT_EQ(result.categories[1].path, (std::vector<std::string>{"未分類", "kept"}));
  EXPECT_EQ(must(get_categories(*db_)), result.categories);
  EXPECT_EQ(must(import_result_json(result)).dump().substr(0, 15), R"({"categories":[)");
  EXPECT_NE(
      must(import_result_json(result)).dump().find(R"("dropped_reserved":["未分類","未分類"]})"),
      std::string::npos);
}

TEST_F(CategoryCommandsTest, ImportRefusesWhatIsNotACategoryList) {
  const std::string before = *setting("categories");
  const std::string list = R"([{"path":["Work"],"rules":[],"color":"#111111"}])";
  std::string costly_list = "[";
  for (int i = 0; i < 20; ++i) {
    costly_list +=
        (i ? "," : "") + std::string(R"({"path":["Cat)") + std::to_string(i) +
        R"("],"rules":[{"field":"combined","match_type":"regex","value":"\\pL{300}x1"}],"color":"#111111"})";
  }
  costly_list += "]";
  struct Case {
    std::string name;
    std::string content;
    std::string message;
  };
  const Case cases[] = {
      {"bom.json", "\xEF\xBB\xBF" + list, "カテゴリJSONの形式が不正です"},
      {"object.json", R"({"path":["Work"]})", "カテゴリJSONの形式が不正です"},
      {"text.json", "categories: work", "カテゴリJSONの形式が不正です"},
      {"latin1.json", "[\"caf\xE9\"]", "stream did not contain valid UTF-8"},
      {"invalid.json", R"([{"path":[],"rules":[],"color":"#111111"}])", "カテゴリのパスが空です"},
      // Twenty categories of one ten-character rule each, 3 KB: every view would compile each
      // rule in half a second.
      {"costly.json", costly_list,
       "カテゴリ「Cat0」の正規表現は大きすぎて照合が重くなるため使えません: \\pL{300}x1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = import_categories(*db_, file(c.name, c.content));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), AppError::other(c.message));
  }
  auto missing = import_categories(*db_, path("missing.json"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), AppError::other("No such file or directory (os error 2)"));
  EXPECT_EQ(setting("categories"), before);
}

TEST_F(CategoryCommandsTest, ImportUpgradesLegacyRules) {
  const std::string source = file(
      "legacy.json", R"([{"path":["A"],"color":"#000000","rule":{"type":"regex","regex":"a|b"}}])");
  auto result = must(import_categories(*db_, source));
  ASSERT_EQ(result.categories.size(), 1u);
  EXPECT_EQ(result.categories[0].rules,
            (std::vector<model::CategoryRule>{
                {model::CategoryField::Combined, model::MatchType::Regex, "a|b", true}}));
}

TEST_F(CategoryCommandsTest, ResetFollowsTheLanguage) {
  struct Case {
    std::optional<std::string> language;
    util::Lang lang;
  };
  const Case cases[] = {
      {"fr", util::Lang::Fr},
      {"FR", util::Lang::Fr},
      {"xx", util::Lang::En},
      {std::nullopt, util::Lang::Ja},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language.value_or("(none)"));
    if (c.language) {
      set("language", *c.language);
    } else {
      run("DELETE FROM settings WHERE key = 'language'");
    }
    auto stored = must(reset_categories_to_default(*db_));
    EXPECT_EQ(stored, model::default_categories(c.lang));
    EXPECT_EQ(stored.size(), 9u);
    EXPECT_EQ(must(get_categories(*db_)), stored);
  }
  // The language itself is not written.
  EXPECT_EQ(setting("language"), std::nullopt);
}

}  // namespace
}  // namespace km::commands
