#include "model/category_json.h"

#include <gtest/gtest.h>

#include <string>

#include "model/categories.h"
#include "support/db_fixture.h"

namespace km::model {
namespace {

using km::testing::must;

std::vector<CategoryDef> read(const std::string& text) {
  return must(read_category_list(util::Json(nlohmann::json::parse(text))));
}

TEST(CategoryJson, ReadsDefaultsPositionalAndEnumForms) {
  const CategoryRule combined_regex{CategoryField::Combined, MatchType::Regex, "p", true};
  struct Case {
    const char* text;
    CategoryDef category;
  };
  const Case cases[] = {
      {R"({"path":["Work"],"rules":[],"color":"#EC4899"})", {{"Work"}, {}, "#EC4899", 0}},
      {R"({"path":["Work"],"rules":[],"color":"#EC4899","weight":null})",
       {{"Work"}, {}, "#EC4899", std::nullopt}},
      {R"({"path":[],"rules":[],"color":"","weight":-128})", {{}, {}, "", -128}},
      {R"({"path":["a"],"rules":[],"color":"c","weight":3})", {{"a"}, {}, "c", 3}},
      {R"([["Work"],[],"#EC4899"])", {{"Work"}, {}, "#EC4899", 0}},
      {R"([["Work"],[],"#EC4899",null])", {{"Work"}, {}, "#EC4899", std::nullopt}},
      {R"({"path":["a"],"rules":[["combined","regex","p"]],"color":"c"})",
       {{"a"}, {combined_regex}, "c", 0}},
      {R"({"path":["a"],"rules":[{"value":"p","match_type":{"regex":null},"field":"combined"}],)"
       R"("color":"c","rule":{"type":"regex","regex":"other"}})",
       {{"a"}, {combined_regex}, "c", 0}},
      {R"({"path":["a"],"rules":[{"field":{"title":null},"match_type":"contains","value":"v",)"
       R"("ignore_case":false}],"color":"c"})",
       {{"a"}, {{CategoryField::Title, MatchType::Contains, "v", false}}, "c", 0}},
      // The parsed value keeps the last of a repeated key.
      {R"({"path":["a"],"rules":[],"color":"first","color":"last"})", {{"a"}, {}, "last", 0}},
  };
  for (const auto& c : cases) {
    auto list = read(std::string("[") + c.text + "]");
    ASSERT_EQ(list.size(), 1u) << c.text;
    EXPECT_EQ(list[0], c.category) << c.text;
  }
  EXPECT_TRUE(read("[]").empty());
}

TEST(CategoryJson, ReaderMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({})", "invalid type: map, expected a sequence"},
      {R"("x")", "invalid type: string \"x\", expected a sequence"},
      {R"([{"rules":[],"color":"c"}])", "missing field `path`"},
      {R"([{"path":["a"],"color":"c"}])", "missing field `rules`"},
      {R"([{"path":["a"],"rules":[]}])", "missing field `color`"},
      {R"([{}])", "missing field `path`"},
      {R"([{"path":["a"],"rules":[],"color":null}])", "invalid type: null, expected a string"},
      {R"([{"path":"a","rules":[],"color":"c"}])",
       "invalid type: string \"a\", expected a sequence"},
      {R"([{"path":[1],"rules":[],"color":"c"}])", "invalid type: integer `1`, expected a string"},
      {R"([{"path":["a"],"rules":{},"color":"c"}])", "invalid type: map, expected a sequence"},
      {R"([{"path":["a"],"rules":[],"color":"c","weight":200}])",
       "invalid value: integer `200`, expected i8"},
      {R"([{"path":["a"],"rules":[],"color":"c","weight":-129}])",
       "invalid value: integer `-129`, expected i8"},
      {R"([{"path":["a"],"rules":[],"color":"c","weight":1.0}])",
       "invalid type: floating point `1.0`, expected i8"},
      {R"([{"path":["a"],"rules":[],"color":"c","weight":1.5}])",
       "invalid type: floating point `1.5`, expected i8"},
      {R"([{"path":["a"],"rules":[],"color":"c","weight":1e0}])",
       "invalid type: floating point `1.0`, expected i8"},
      {R"([{"path":["a"],"rules":[],"color":"c","weight":"1"}])",
       "invalid type: string \"1\", expected i8"},
      {R"([{"path":["a"],"rules":[],"color":"c","weight":true}])",
       "invalid type: boolean `true`, expected i8"},
      // Present members are read in key order: "color" before "path".
      {R"([{"path":7,"rules":[],"color":8}])", "invalid type: integer `8`, expected a string"},
      {R"([5])", "invalid type: integer `5`, expected struct CategoryDef"},
      {R"([null])", "invalid type: null, expected struct CategoryDef"},
      {R"([[["Work"],[]]])", "invalid length 2, expected struct CategoryDef with 4 elements"},
      {R"([[]])", "invalid length 0, expected struct CategoryDef with 4 elements"},
      {R"([[["Work"],[],"c",0,1]])", "invalid length 5, expected fewer elements in array"},
      {R"([{"path":["a"],"rules":[{"match_type":"regex","value":"v"}],"color":"c"}])",
       "missing field `field`"},
      {R"([{"path":["a"],"rules":[{"field":"app","value":"v"}],"color":"c"}])",
       "missing field `match_type`"},
      {R"([{"path":["a"],"rules":[{"field":"app","match_type":"regex"}],"color":"c"}])",
       "missing field `value`"},
      {R"([{"path":["a"],"rules":[{"field":"Title","match_type":"regex","value":"v"}],"color":"c"}])",
       "unknown variant `Title`, expected one of `app`, `title`, `combined`, `domain`"},
      {R"([{"path":["a"],"rules":[{"field":"any","match_type":"regex","value":"v"}],"color":"c"}])",
       "unknown variant `any`, expected one of `app`, `title`, `combined`, `domain`"},
      {R"([{"path":["a"],"rules":[{"field":{"title":1},"match_type":"regex","value":"v"}],)"
       R"("color":"c"}])",
       "invalid type: integer `1`, expected unit"},
      {R"([{"path":["a"],"rules":[{"field":{"app":null,"title":null},"match_type":"regex",)"
       R"("value":"v"}],"color":"c"}])",
       "invalid value: map, expected map with a single key"},
      {R"([{"path":["a"],"rules":[{"field":3,"match_type":"regex","value":"v"}],"color":"c"}])",
       "invalid type: integer `3`, expected string or map"},
      {R"([{"path":["a"],"rules":[{"field":"app","match_type":"REGEX","value":"v"}],"color":"c"}])",
       "unknown variant `REGEX`, expected `contains` or `regex`"},
      {R"([{"path":["a"],"rules":[{"field":"app","match_type":"regex","value":"v",)"
       R"("ignore_case":null}],"color":"c"}])",
       "invalid type: null, expected a boolean"},
      {R"([{"path":["a"],"rules":[["app","regex"]],"color":"c"}])",
       "invalid length 2, expected struct CategoryRule with 4 elements"},
      {R"([{"path":["a"],"rules":[["app","regex","v",true,1]],"color":"c"}])",
       "invalid length 5, expected fewer elements in array"},
      {R"([{"path":["a"],"rules":["x"],"color":"c"}])",
       "invalid type: string \"x\", expected struct CategoryRule"},
      {R"([{"path":["a\"b\n"],"rules":[],"color":true}])",
       "invalid type: boolean `true`, expected a string"},
      {R"([{"path":["a"],"rules":[],"color":"a\"b\n"}, 1])",
       "invalid type: integer `1`, expected struct CategoryDef"},
      {R"([{"path":["a"],"rules":[],"color":["a\"b\n"]}])",
       "invalid type: sequence, expected a string"},
      {R"([{"path":["a"],"rules":[],"color":"c","weight":{"q":"a\"b\n"}}])",
       "invalid type: map, expected i8"},
      {R"([{"path":[" \"q\"\n"],"rules":"\"q\"\n\t","color":"c"}])",
       "invalid type: string \"\\\"q\\\"\\n\\t\", expected a sequence"},
  };
  for (const auto& c : cases) {
    auto list = read_category_list(util::Json(nlohmann::json::parse(c.text)));
    ASSERT_FALSE(list) << c.text;
    EXPECT_EQ(list.error(), AppError::serialization(c.message)) << c.text;
  }
}

TEST(CategoryJson, CompactAndIndentedWriters) {
  const std::vector<CategoryDef> list = {
      {{"Work"}, {}, "#EC4899", std::nullopt},
      {{"仕事", "開発"},
       {{CategoryField::Combined, MatchType::Contains, "Sl\tack\"\\\x01", true},
        {CategoryField::Domain, MatchType::Regex, "^x$", false}},
       "#3B82F6",
       -2},
  };
  EXPECT_EQ(must(categories_to_json(list)),
            R"([{"path":["Work"],"rules":[],"color":"#EC4899","weight":null},)"
            R"({"path":["仕事","開発"],"rules":[{"field":"combined","match_type":"contains",)"
            R"("value":"Sl\tack\"\\\u0001","ignore_case":true},{"field":"domain",)"
            R"("match_type":"regex","value":"^x$","ignore_case":false}],"color":"#3B82F6",)"
            R"("weight":-2}])");
  EXPECT_EQ(must(categories_to_pretty_json({list[0]})),
            "[\n  {\n    \"path\": [\n      \"Work\"\n    ],\n    \"rules\": [],\n"
            "    \"color\": \"#EC4899\",\n    \"weight\": null\n  }\n]");
  EXPECT_EQ(must(categories_to_json({})), "[]");
  EXPECT_EQ(must(categories_to_pretty_json({})), "[]");

  std::string buffer = "x";
  must(write_categories_json({list[0]}, buffer));
  EXPECT_EQ(buffer, R"(x[{"path":["Work"],"rules":[],"color":"#EC4899","weight":null}])");
  EXPECT_EQ(must(serialize_category_rule(list[1].rules[1], JsonLayout::Compact)),
            R"({"field":"domain","match_type":"regex","value":"^x$","ignore_case":false})");
  EXPECT_EQ(must(serialize_category_def(list[0], JsonLayout::Indented)),
            "{\n  \"path\": [\n    \"Work\"\n  ],\n  \"rules\": [],\n  \"color\": \"#EC4899\",\n"
            "  \"weight\": null\n}");

  // Through text and back: both forms.
  EXPECT_EQ(must(parse_categories(must(categories_to_json(list)))), list);
  EXPECT_EQ(must(parse_categories(must(categories_to_pretty_json(list)))), list);
}

TEST(CategoryJson, MissingWeightAndIgnoreCaseAreWrittenBackWithTheirDefaults) {
  auto list = must(parse_categories(
      R"([{"path":["a"],"rules":[{"field":"app","match_type":"contains","value":"v"}],"color":"c"}])"));
  EXPECT_EQ(must(categories_to_json(list)),
            R"([{"path":["a"],"rules":[{"field":"app","match_type":"contains","value":"v",)"
            R"("ignore_case":true}],"color":"c","weight":0}])");
}

TEST(CategoryJson, SuggestedRuleIsWrittenAsHeld) {
  util::Json suggestion = util::Json::object();
  suggestion["name"] = "x";
  serialize_rule_field({"Whatever", "regex", "a|b", false}, suggestion);
  EXPECT_EQ(suggestion.dump(),
            R"({"name":"x","rule":{"field":"Whatever","match_type":"regex","value":"a|b",)"
            R"("ignore_case":false}})");
}

}  // namespace
}  // namespace km::model
