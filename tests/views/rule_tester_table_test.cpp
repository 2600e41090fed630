// The page's rule tester and the categorizer must agree: the tester's table of rules and texts,
// run through the categorizer with one category holding the rule.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "model/categories.h"
#include "support/db_fixture.h"
#include "views/categorize.h"

namespace km::views {
namespace {

using km::testing::must;

TEST(RuleTesterTable, TheCategorizerAgreesWithEveryRowOfThePagesTable) {
  std::ifstream in(std::string(KM_SOURCE_DIR) +
                   "/ui/src/screens/settings/categories/ruleTesterCases.json");
  ASSERT_TRUE(in) << "the page's table is missing";
  const auto rows = nlohmann::json::parse(in);
  ASSERT_GT(rows.size(), 10u);
  for (const auto& row : rows) {
    nlohmann::json list = nlohmann::json::array(
        {{{"path", {"Tested"}}, {"rules", {row["rule"]}}, {"color", "#3b82f6"}, {"weight", 0}}});
    auto compiled = compile_categories(must(model::parse_categories(list.dump())));
    const CategoryMatch match =
        categorize(row["app"].get<std::string>(), row["title"].get<std::string>(),
                   row["domain"].get<std::string>(), compiled);
    EXPECT_EQ(match.path == std::vector<std::string>{"Tested"}, row["match"].get<bool>())
        << row["name"].get<std::string>();
  }
}

}  // namespace
}  // namespace km::views
