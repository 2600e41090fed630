// The suggestion prompt and its ladder of levels.
#include "reports/suggestion_prompt.h"

#include <gtest/gtest.h>

namespace km::reports {
namespace {

using views::UncategorizedItem;

std::vector<UncategorizedItem> items(size_t n) {
  std::vector<UncategorizedItem> list;
  for (size_t i = 0; i < n; ++i) list.push_back({"app", "app" + std::to_string(i), {}, 10});
  return list;
}

TEST(SuggestionPlan, Ladders) {
  using L = SuggestionLevel;
  const std::pair<size_t, std::vector<L>> cases[] = {
      {10, {{10, 120}, {5, 120}, {2, 120}, {1, 120}, {1, 80}}},
      {3, {{3, 120}, {1, 120}, {1, 80}}},
      {1, {{1, 120}, {1, 80}}},
      {0, {{1, 120}, {1, 80}}},
  };
  for (const auto& [n, levels] : cases) {
    EXPECT_EQ(make_suggestion_plan(items(n), {}, util::Lang::En).levels, levels) << n;
  }
}

TEST(SuggestionPlan, TheShrinkStepWalksTheLevelsOnce) {
  auto long_value = std::string(150, 'x');
  std::vector<UncategorizedItem> list = {{"title", long_value, std::string(130, 'a'), 30},
                                         {"domain", "d.example", {}, 20},
                                         {"app", "Editor", {}, 10}};
  auto plan = make_suggestion_plan(list, {}, util::Lang::En);
  auto count_items = [](const std::vector<llm::ChatMessage>& messages) {
    const auto& text = messages[0].content;
    size_t n = 0;
    for (size_t at = text.find("\"seconds\""); at != std::string::npos;
         at = text.find("\"seconds\"", at + 1))
      ++n;
    return n;
  };
  const auto first = current_suggestion_prompt(plan);
  EXPECT_EQ(count_items(first), 3u);
  EXPECT_NE(first[0].content.find(R"("value":")" + std::string(120, 'x') + "\""),
            std::string::npos);
  const auto second = next_suggestion_prompt(plan);
  ASSERT_TRUE(second);
  EXPECT_EQ(count_items(*second), 1u);
  const auto third = next_suggestion_prompt(plan);
  ASSERT_TRUE(third);
  // The value is cut; the title's application never is.
  EXPECT_NE(third->front().content.find(R"({"app":")" + std::string(130, 'a') +
                                        R"(","kind":"title","seconds":30,"value":")" +
                                        std::string(80, 'x') + "\"}]"),
            std::string::npos);
  EXPECT_FALSE(next_suggestion_prompt(plan));
  EXPECT_FALSE(next_suggestion_prompt(plan));
  EXPECT_EQ(plan.level, 3u);
}

TEST(SuggestionPlan, PromptText) {
  std::vector<model::CategoryDef> categories(2);
  categories[0].path = {"Travail"};
  categories[1].path = {"Travail", "Code"};
  categories[1].rules.resize(1);
  const auto plan =
      make_suggestion_plan({{"app", "Éditeur", {}, 65}}, categories, util::lang_from_code("FR"));
  const auto messages = current_suggestion_prompt(plan);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].role, "user");
  EXPECT_TRUE(messages[0].images.empty());
  EXPECT_EQ(
      messages[0].content,
      "Vous classez le journal d'activité de l'utilisateur. On vous donne une liste "
      "d'applications, domaines et titres de fenêtre non classés, ainsi que les catégories "
      "existantes. Pour chaque élément, choisissez la meilleure catégorie (existante ou proposez "
      "un nouveau chemin) et une règle de classement. Ne renvoyez QUE un tableau JSON conforme au "
      "schéma, sans texte ni balises de code.\n\n"
      R"(スキーマ: [{"kind":"app|domain|title","value":"<対象>","suggested_path":["親","子"],)"
      R"("is_new":true,"rule":{"field":"app|title|domain","match_type":"contains|regex",)"
      R"("value":"<一致値>","ignore_case":true},"confidence":0.0}])"
      "\n\n# 未分類アイテム\n"
      R"([{"app":null,"kind":"app","seconds":65,"value":"Éditeur"}])"
      "\n\n# 既存カテゴリ（リーフのパス）\n"
      R"(["Travail/Code"])");
  // A code outside the nine gives the English instruction.
  const auto english = make_suggestion_plan(items(1), {}, util::lang_from_code("xx"));
  EXPECT_TRUE(current_suggestion_prompt(english)[0].content.starts_with(
      "You classify the user's activity log."));
}

}  // namespace
}  // namespace km::reports
