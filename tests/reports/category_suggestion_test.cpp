// Model answers turned into suggestions: extraction, strict decoding, filtering, the new-path
// marks and the written form.
#include "reports/category_suggestion.h"

#include <gtest/gtest.h>

#include "support/db_fixture.h"

namespace km::reports {
namespace {

using km::testing::must;

// One suggestion object with the given kind, path and rule field (the rest fixed).
std::string item(const std::string& kind = "app", const std::string& path = R"(["Work"])",
                 const std::string& field = "app", const std::string& match = "contains",
                 const std::string& extra = "") {
  return R"({"kind":")" + kind + R"(","value":"Editor","suggested_path":)" + path +
         R"(,"rule":{"field":")" + field + R"(","match_type":")" + match +
         R"(","value":"Editor"})" + extra + "}";
}

std::string kinds_of(const std::vector<CategorySuggestion>& list) {
  std::string out;
  for (const auto& s : list) out += (out.empty() ? "" : ",") + s.kind + ":" + s.suggested_path[0];
  return out;
}

TEST(CategorySuggestions, ParseAndFilterTable) {
  const std::string two = item("app", R"(["A"])") + "," + item("title", R"(["B"])");
  struct Case {
    std::string answer;
    std::string expected;  // kinds and first names, or the start of the error message
  };
  const Case cases[] = {
      {"[" + two + "]", "app:A,title:B"},
      {"```json\n[" + two + "]\n```", "app:A,title:B"},
      {"Here you go: [" + two + "] Hope this helps.", "app:A,title:B"},
      {"[]", ""},
      {" [ ] ", ""},
      // Filtering drops single suggestions.
      {"[" + item("App") + "," + item("app", R"(["Kept"])") + "]", "app:Kept"},
      {"[" + item("app", R"(["X"])", "combined") + "," + item("domain", R"(["D"])", "domain") + "]",
       "domain:D"},
      {"[" + item("app", R"(["X"])", "app", "exact") + "]", ""},
      {"[" + item("app", "[]") + "]", ""},
      {"[" + item("app", R"(["Work", "　 "])") + "]", ""},
      {"[" + item("app", R"(["未分類"])") + "]", ""},
      {"[" + item("app", R"(["未分類", "Sub"])") + "]", "app:未分類"},
      // An unknown key is skipped with its value, whatever it holds.
      {"[" + item("app", R"(["A"])", "app", "contains", R"(,"why":{"deep":[1,2]})") + "]", "app:A"},
      // Extraction failures.
      {"no array here", "LLM 応答から JSON 配列を抽出できませんでした"},
      {"only [ opening", "LLM 応答から JSON 配列を抽出できませんでした"},
      {"] backwards [", "LLM 応答から JSON 配列を抽出できませんでした"},
      // Decoding failures fail the whole answer.
      {"[" + two + "] and [" + two + "]", "LLM 応答の JSON 解析に失敗しました: "},
      {"[" + two + "][]", "LLM 応答の JSON 解析に失敗しました: "},
      {R"([{"kind":"app","value":"E","suggested_path":["A"]}, )" + item() + "]",
       "LLM 応答の JSON 解析に失敗しました: missing field `rule`"},
      {R"([{"kind":"app","kind":"app","value":"E","suggested_path":["A"],"rule":["app","contains","E"]}])",
       "LLM 応答の JSON 解析に失敗しました: "},
      {"[1, 2, 3]",
       "LLM 応答の JSON 解析に失敗しました: invalid type: integer `1`, expected struct "
       "CategorySuggestion"},
      {"[" + item("app", R"("Work")") + "]", "LLM 応答の JSON 解析に失敗しました: invalid type"},
      {"[" + item("app", R"(["A"])", "app", "contains", R"(,"is_new":"true")") + "]",
       "LLM 応答の JSON 解析に失敗しました: invalid type"},
      {R"([["app","E",["A"],false]])",
       "LLM 応答の JSON 解析に失敗しました: invalid length 4, expected struct CategorySuggestion "
       "with 6 elements"},
      {R"([["app","E",["A"],false,["app","contains"]]])",
       "LLM 応答の JSON 解析に失敗しました: invalid length 2, expected struct SuggestedRule with 4 "
       "elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    auto parsed = parse_category_suggestions(c.answer);
    if (c.expected.starts_with("LLM")) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().kind, ErrorKind::Other);
      EXPECT_TRUE(parsed.error().detail.starts_with(c.expected)) << parsed.error().detail;
    } else {
      ASSERT_TRUE(parsed) << parsed.error().detail;
      EXPECT_EQ(kinds_of(*parsed), c.expected);
    }
  }
}

TEST(CategorySuggestions, PositionalFormsAndDefaults) {
  const auto parsed = must(parse_category_suggestions(
      R"([["title","Inbox",["Mail"],true,["title","regex","^Inbox"]],)"
      R"({"kind":"app","value":"E","suggested_path":["A"],"rule":{"field":"app",)"
      R"("match_type":"contains","value":"","ignore_case":false},"confidence":null}])"));
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].rule, (SuggestedRule{"title", "regex", "^Inbox", true}));
  EXPECT_TRUE(parsed[0].is_new);  // as decoded; only the marking step recomputes it
  EXPECT_EQ(parsed[0].confidence, std::nullopt);
  EXPECT_FALSE(parsed[1].rule.ignore_case);
}

TEST(CategorySuggestions, BackquotesAreRemovedEverywhere) {
  const auto parsed = must(parse_category_suggestions(
      R"([{"kind":"app","value":"a```b","suggested_path":["A"],"rule":{"field":"app",)"
      R"("match_type":"contains","value":"```jsonx"}}])"));
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].value, "ab");
  EXPECT_EQ(parsed[0].rule.value, "x");
}

TEST(CategorySuggestions, ConfidenceIsWrittenAsTheShortestFloat) {
  const std::pair<const char*, const char*> cases[] = {
      {"0.85", "0.85"},  {"1", "1"},       {"0", "0"},        {"1e50", "null"},
      {"-1e50", "null"}, {"null", "null"}, {"1e-7", "1e-07"},
  };
  for (const auto& [in, out] : cases) {
    auto parsed = must(parse_category_suggestions(
        "[" + item("app", R"(["A"])", "app", "contains", std::string(R"(,"confidence":)") + in) +
        "]"));
    const std::string json = category_suggestions_json(parsed);
    EXPECT_TRUE(json.ends_with(std::string(R"("confidence":)") + out + "}]")) << in << " " << json;
  }
  auto without = must(parse_category_suggestions("[" + item() + "]"));
  EXPECT_EQ(category_suggestions_json(without),
            R"([{"kind":"app","value":"Editor","suggested_path":["Work"],"is_new":false,)"
            R"("rule":{"field":"app","match_type":"contains","value":"Editor","ignore_case":true},)"
            R"("confidence":null}])");
  EXPECT_EQ(category_suggestions_json({}), "[]");
}

TEST(CategorySuggestions, NewMarksComeFromTheLeafPaths) {
  std::vector<model::CategoryDef> categories(3);
  categories[0].path = {"Work"};  // a parent without rules
  categories[1].path = {"Work", "Code"};
  categories[1].rules.resize(1);
  categories[2].path = {"Fun"};
  categories[2].rules.resize(1);
  auto suggestion = [](std::vector<std::string> path, bool is_new) {
    CategorySuggestion s;
    s.suggested_path = std::move(path);
    s.is_new = is_new;
    return s;
  };
  const auto marked = mark_new_suggestions(
      {suggestion({"Fun"}, true), suggestion({"Work"}, false), suggestion({"Work", "Code"}, true),
       suggestion({"Work/Code"}, true), suggestion({"Other"}, false)},
      categories);
  std::vector<bool> marks;
  for (const auto& s : marked) marks.push_back(s.is_new);
  EXPECT_EQ(marks, (std::vector<bool>{false, true, false, false, true}));
  EXPECT_EQ(leaf_paths(categories), (std::unordered_set<std::string>{"Work/Code", "Fun"}));
  EXPECT_TRUE(mark_new_suggestions({suggestion({"Fun"}, false)}, {})[0].is_new);
}

}  // namespace
}  // namespace km::reports
