#include "views/categorize.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/categories.h"
#include "support/activity_db.h"
#include "support/db_fixture.h"

namespace km::views {
namespace {

using km::testing::must;

std::vector<CompiledCategory> compile(std::string_view json) {
  return compile_categories(must(model::parse_categories(json)));
}

TEST(Categorize, EmptyListGivesTheFallback) {
  const CategoryMatch fallback{{"未分類"}, "#6B7280"};
  EXPECT_EQ(categorize("code", "main.cpp", "example.com", {}), fallback);
  EXPECT_EQ(categorize("", "", "", {}), fallback);
}

TEST(Categorize, DeeperMatchWinsWhereverItStandsAndEarliestAmongEquals) {
  const char* work =
      R"({"path":["Work"],"rules":[{"field":"app","match_type":"contains","value":"code"}],"color":"#111111","weight":1})";
  const char* dev =
      R"({"path":["Work","Development"],"rules":[{"field":"title","match_type":"regex","value":"\\.cpp$"}],"color":"#222222","weight":2})";
  const char* other =
      R"({"path":["Other"],"rules":[{"field":"app","match_type":"contains","value":"code"}],"color":"#333333","weight":0})";
  const char* deep_unmatched =
      R"({"path":["A","B","C"],"rules":[{"field":"app","match_type":"contains","value":"nothing"}],"color":"#444444","weight":0})";
  struct Case {
    std::string list;
    std::string title;
    CategoryMatch expected;
  };
  const Case cases[] = {
      {fmt::format("[{},{}]", work, dev), "main.cpp", {{"Work", "Development"}, "#222222"}},
      {fmt::format("[{},{}]", dev, work), "main.cpp", {{"Work", "Development"}, "#222222"}},
      {fmt::format("[{},{}]", work, other), "main.cpp", {{"Work"}, "#111111"}},
      {fmt::format("[{},{}]", other, work), "main.cpp", {{"Other"}, "#333333"}},
      {fmt::format("[{},{},{}]", other, dev, work),
       "main.cpp",
       {{"Work", "Development"}, "#222222"}},
      {fmt::format("[{},{},{}]", deep_unmatched, work, dev), "notes.txt", {{"Work"}, "#111111"}},
  };
  for (const auto& c : cases) {
    auto categories = compile(c.list);
    EXPECT_EQ(categorize("code", c.title, "", categories), c.expected) << c.list;
    CategoryMemo memo(categories);
    EXPECT_EQ(memo.get("code", c.title, "").match, c.expected) << c.list;
  }
}

TEST(Categorize, RuleFieldsSeeTheirText) {
  auto categories = compile(R"js([
    {"path":["Combined"],"rules":[{"field":"combined","match_type":"regex","value":"^code $"}],"color":"any text","weight":0},
    {"path":["Leading"],"rules":[{"field":"combined","match_type":"regex","value":"^ Video"}],"color":"#2","weight":0},
    {"path":["Domain"],"rules":[{"field":"domain","match_type":"contains","value":"docs.example"}],"color":"#3","weight":0},
    {"path":["EmptyApp"],"rules":[{"field":"app","match_type":"regex","value":"^$"}],"color":"#4","weight":0},
    {"path":["Exact"],"rules":[{"field":"title","match_type":"contains","value":"Report","ignore_case":false}],"color":"#5","weight":0},
    {"path":["Folded"],"rules":[{"field":"title","match_type":"contains","value":"budget.XLS"}],"color":"#6","weight":0},
    {"path":["Literal"],"rules":[{"field":"title","match_type":"contains","value":"a+b (1)"}],"color":"#7","weight":0}
  ])js");
  struct Case {
    const char* app;
    const char* title;
    const char* domain;
    const char* expected;
  };
  const Case cases[] = {
      {"code", "", "", "Combined"},  // app, one space, empty title
      {"code", "x", "", "未分類"},
      {"", "Video call", "meet.example", "Leading"},  // web page: leading space
      {"", "Guide", "docs.example", "Domain"},
      {"", "Guide", "", "EmptyApp"},  // an app rule sees the empty name of a web page
      {"word", "Report 2024", "", "Exact"},
      {"word", "report 2024", "", "未分類"},
      {"sheet", "BUDGET.xls - Sheet", "", "Folded"},
      {"editor", "sum a+b (1).txt", "", "Literal"},
      {"editor", "sum aab (1).txt", "", "未分類"},
  };
  CategoryMemo memo(categories);
  for (const auto& c : cases) {
    auto match = categorize(c.app, c.title, c.domain, categories);
    EXPECT_EQ(category_key(match.path), c.expected) << c.app << "|" << c.title << "|" << c.domain;
    EXPECT_EQ(memo.get(c.app, c.title, c.domain).match, match) << c.app << "|" << c.title;
  }
  EXPECT_EQ(categorize("code", "", "", categories).color, "any text");
}

TEST(Categorize, BadPatternIsSkippedWithOneLineAndOtherRulesStay) {
  ::testing::internal::CaptureStderr();
  auto categories = compile(R"([{"path":["Work"],"rules":[
      {"field":"title","match_type":"regex","value":"(unclosed"},
      {"field":"app","match_type":"contains","value":"code"}],"color":"#111111","weight":1},
      {"path":["Empty"],"rules":[],"color":"#222222","weight":1}])");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("[categorize] 不正な regex をスキップ: (unclosed (", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(categories[0].rules.size(), 1u);
  EXPECT_TRUE(categories[1].rules.empty());
  EXPECT_EQ(categorize("code", "(unclosed", "", categories).path, std::vector<std::string>{"Work"});
  EXPECT_EQ(categorize("vim", "", "", categories).path, std::vector<std::string>{"未分類"});
}

// A list stored before costly rules were refused still loads: the rule is left out of matching
// (said once per compilation), its category matches through its other rules.
TEST(Categorize, CostlyPatternIsSkippedWithOneLineAndOtherRulesStay) {
  ::testing::internal::CaptureStderr();
  auto categories = compile(R"([{"path":["Work"],"rules":[
      {"field":"combined","match_type":"regex","value":"\\pL{300}x1"},
      {"field":"app","match_type":"contains","value":"code"}],"color":"#111111","weight":1}])");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("[categorize] 不正な regex をスキップ: \\pL{300}x1 (compiled pattern out "
                      "of proportion to its text",
                      0),
            0u)
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  ASSERT_EQ(categories.size(), 1u);
  EXPECT_EQ(categories[0].rules.size(), 1u);
  EXPECT_EQ(categorize("code", "", "", categories).path, std::vector<std::string>{"Work"});
  const std::string letters(300, 'a');
  EXPECT_EQ(categorize("x", letters + "x1", "", categories).path,
            std::vector<std::string>{"未分類"});
}

// The views' compiled list is built once per stored list: other writes to the database leave it
// in place, a new list replaces it.
TEST(LoadDayCategories, KeptUntilTheStoredListChanges) {
  km::testing::ActivityDb db;
  db.set_categories(
      R"([{"path":["Work"],"rules":[{"field":"app","match_type":"contains","value":"code"}],"color":"#1","weight":2}])");
  auto first = must(load_day_categories(db.conn()));
  ASSERT_TRUE(first->field_sets);
  db.add_device("pc");
  db.add_event(km::testing::ActivityDb::window_bucket("pc"), 0, 10, R"({"app":"code"})");
  db.set_setting("language", "en");
  ::testing::internal::CaptureStderr();
  auto again = must(load_day_categories(db.conn()));
  EXPECT_EQ(again, first);
  db.set_categories(
      R"([{"path":["Play"],"rules":[{"field":"app","match_type":"contains","value":"code"},{"field":"app","match_type":"regex","value":"("}],"color":"#2","weight":null}])");
  auto changed = must(load_day_categories(db.conn()));
  auto unchanged = must(load_day_categories(db.conn()));
  // Compiled once for the new list: one line for its bad rule, not one per load.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(changed, first);
  EXPECT_EQ(unchanged, changed);
  CategoryMemo memo(*changed);
  EXPECT_EQ(memo.get("code", "", "").key, "Play");
  EXPECT_EQ(changed->weights.at("Play"), std::nullopt);
  // The earlier list stays whole for a request that still holds it.
  EXPECT_EQ(CategoryMemo(*first).get("code", "", "").key, "Work");
}

TEST(Categorize, WeightsComeFromTheFirstCategoryOfAKey) {
  auto defs = must(model::parse_categories(R"([
    {"path":["Work"],"rules":[],"color":"#1","weight":2},
    {"path":["Work","Dev"],"rules":[],"color":"#2","weight":null},
    {"path":["Work"],"rules":[],"color":"#3","weight":-2},
    {"path":["Plain"],"rules":[],"color":"#4"}
  ])"));
  auto weights = category_weight_map(defs);
  EXPECT_EQ(weights.size(), 3u);
  EXPECT_EQ(weights.at("Work"), 2);
  EXPECT_EQ(weights.at("Work/Dev"), std::nullopt);
  EXPECT_EQ(weights.at("Plain"), 0);
}

TEST(Categorize, MemoGivesTheSameAnswerAsCategorize) {
  auto categories = compile(
      R"([{"path":["A"],"rules":[{"field":"combined","match_type":"regex","value":"^x y"}],"color":"#1","weight":1}])");
  CategoryMemo memo(categories);
  // The same bytes split differently are different activities.
  const std::tuple<const char*, const char*, const char*> inputs[] = {
      {"x", "y", ""}, {"x y", "", ""}, {"", "x y", ""}, {"x", "y", ""}, {"x", "", "y"}};
  for (const auto& [app, title, domain] : inputs) {
    const auto& entry = memo.get(app, title, domain);
    EXPECT_EQ(entry.match, categorize(app, title, domain, categories)) << app << "|" << title;
    EXPECT_EQ(entry.key, category_key(entry.match.path));
    EXPECT_EQ(entry.uncategorized, entry.key == "未分類");
  }
}

TEST(Categorize, MemoAgreesWithCategorizeOverManyCategories) {
  // More categories than one word of bits, of mixed depths and fields.
  nlohmann::json list = nlohmann::json::array();
  const char* fields[] = {"app", "title", "combined", "domain"};
  for (int c = 0; c < 70; ++c) {
    nlohmann::json path = nlohmann::json::array();
    for (int d = 0; d <= c % 3; ++d) path.push_back(fmt::format("C{}-{}", c, d));
    list.push_back({{"path", path},
                    {"rules",
                     {{{"field", fields[c % 4]},
                       {"match_type", "contains"},
                       {"value", fmt::format("{}", c % 9)}}}},
                    {"color", fmt::format("#{:06}", c)},
                    {"weight", 0}});
  }
  auto categories = compile(list.dump());
  CategoryMemo memo(categories);
  for (int i = 0; i < 300; ++i) {
    const std::string app = fmt::format("a{}", i % 11);
    const std::string title = fmt::format("t{}", i % 13);
    const std::string domain = i % 3 == 0 ? "" : fmt::format("d{}", i % 17);
    EXPECT_EQ(memo.get(app, title, domain).match, categorize(app, title, domain, categories))
        << app << "|" << title << "|" << domain;
  }
}

}  // namespace
}  // namespace km::views

namespace km::views {
namespace {

// Rules with property classes are matched over their own alphabet, one set per alphabet beside
// the set of the other rules of the field; the memo must still answer as categorize.
TEST(Categorize, MemoAgreesOverRulesOfDifferentAlphabets) {
  const std::vector<std::pair<std::string, std::string>> rules = {
      {"title", R"(^Board [\pL\pN ]{1,60} - Figma$)"},
      {"title", R"(^Sketch [\pL\pN ]{1,60} - Figma$)"},
      {"title", R"(^\p{Han}+ - Figma$)"},
      {"title", "Figma"},
      {"combined", R"(^Figma \pL+)"},
      {"app", R"(\p{Greek})"},
  };
  nlohmann::json list = nlohmann::json::array();
  for (size_t r = 0; r < rules.size(); ++r) {
    nlohmann::json path = nlohmann::json::array({"Design"});
    if (r % 2 == 0) path.push_back(fmt::format("R{}", r));
    list.push_back(
        {{"path", path},
         {"rules",
          {{{"field", rules[r].first}, {"match_type", "regex"}, {"value", rules[r].second}}}},
         {"color", "#111111"},
         {"weight", 0}});
  }
  auto categories = compile(list.dump());
  ASSERT_TRUE(categories[0].rules[0].regex.alphabet());
  CategoryMemo memo(categories);
  for (const char* app : {"Figma", "Ωmega", ""}) {
    for (const char* title : {"Board Café 2 - Figma", "Sketch ideas - Figma", "設計 - Figma",
                              "設計 - Figma", "Board_x - Figma", "notes"}) {
      EXPECT_EQ(memo.get(app, title, "").match, categorize(app, title, "", categories))
          << app << "|" << title;
    }
  }
  EXPECT_EQ(memo.get("Figma", "Board Café 2 - Figma", "").key, "Design/R0");
  EXPECT_EQ(memo.get("", "設計 - Figma", "").key, "Design/R2");
}

}  // namespace
}  // namespace km::views

namespace km::views {
namespace {

// A field whose rules do not fit in one set is matched rule by rule, each rule in the text its
// own alphabet maps: the memo must still answer as categorize.
TEST(Categorize, MemoAgreesWhenAFieldsSetDoesNotBuild) {
  std::vector<std::string> rules = {R"(^\pL+ \pN+$)", R"(^Board [\pL\pN ]{1,60}$)", R"(\p{Greek})"};
  for (int r = 0; r < 40; ++r) rules.push_back(fmt::format("^x{}[^a]{{1,1000}}y$", r));
  nlohmann::json list = nlohmann::json::array();
  for (size_t r = 0; r < rules.size(); ++r) {
    list.push_back({{"path", {fmt::format("R{}", r)}},
                    {"rules", {{{"field", "title"}, {"match_type", "regex"}, {"value", rules[r]}}}},
                    {"color", "#111111"},
                    {"weight", 0}});
  }
  auto categories = compile(list.dump());
  for (const auto& category : categories) ASSERT_EQ(category.rules.size(), 1u);
  CategoryMemo memo(categories);
  for (const char* title : {"Café 12", "Board Café 2", "Ωmega", "x7éy", "notes"}) {
    EXPECT_EQ(memo.get("", title, "").match, categorize("", title, "", categories)) << title;
  }
  EXPECT_EQ(memo.get("", "Board Café 2", "").key, "R1");
}

}  // namespace
}  // namespace km::views
