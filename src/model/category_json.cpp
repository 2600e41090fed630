#include "model/category_json.h"

#include "model/rule_json.h"
#include "util/json_parse.h"

namespace km::model {
namespace {

constexpr util::FieldSpec kCategoryFields[] = {
    {"path", true}, {"rules", true}, {"color", true}, {"weight", false}};
constexpr util::RecordShape kCategoryShape = {"CategoryDef", kCategoryFields, 3};

Result<std::optional<int8_t>> read_weight(const util::Json& value) {
  if (value.is_null()) return std::optional<int8_t>();
  auto weight = util::read_i8(value);
  if (!weight) return fail(weight.error());
  return std::optional<int8_t>(*weight);
}

Result<std::string> dump(const util::Json& value, JsonLayout layout) {
  if (layout == JsonLayout::Compact) return util::dump_json(value);
  return util::dump_json_indented(value);
}

util::Json list_value(const std::vector<CategoryDef>& categories) {
  util::Json list = util::Json::array();
  for (const auto& category : categories) list.push_back(category_def_to_value(category));
  return list;
}

}  // namespace

Result<CategoryRule> read_category_rule(const util::Json& value) {
  return read_match_rule<CategoryRule>(value, "CategoryRule", kCategoryFieldNames);
}

Result<CategoryDef> read_category_def(const util::Json& value) {
  CategoryDef category;
  // A category written without a weight counts as neutral, not as left out of the score.
  category.weight = 0;
  auto read = util::read_record(value, kCategoryShape, [&](size_t index, const util::Json& member) {
    switch (index) {
      case 0:
        return util::store_into(category.path, util::read_string_list(member));
      case 1:
        return util::store_into(category.rules,
                                util::read_list<CategoryRule>(member, read_category_rule));
      case 2:
        return util::store_into(category.color, util::read_string(member));
      default:
        return util::store_into(category.weight, read_weight(member));
    }
  });
  if (!read) return fail(read.error());
  return category;
}

Result<std::vector<CategoryRule>> read_category_rule_list(const util::Json& value) {
  return util::read_list<CategoryRule>(value, read_category_rule);
}

Result<std::vector<CategoryDef>> read_category_list(const util::Json& value) {
  return util::read_list<CategoryDef>(value, read_category_def);
}

Result<std::vector<CategoryDef>> categories_from_value(const nlohmann::json& value) {
  auto ordered = util::to_ordered_json(value);
  if (!ordered) return fail(ordered.error());
  return read_category_list(*ordered);
}

util::Json category_rule_to_value(const CategoryRule& rule) {
  return match_rule_to_value(rule, kCategoryFieldNames);
}

util::Json category_def_to_value(const CategoryDef& category) {
  util::Json object = util::Json::object();
  object["path"] = category.path;
  util::Json rules = util::Json::array();
  for (const auto& rule : category.rules) rules.push_back(category_rule_to_value(rule));
  object["rules"] = std::move(rules);
  object["color"] = category.color;
  object["weight"] = category.weight ? util::Json(int64_t{*category.weight}) : util::Json();
  return object;
}

Result<std::string> serialize_category_rule(const CategoryRule& rule, JsonLayout layout) {
  return dump(category_rule_to_value(rule), layout);
}

Result<std::string> serialize_category_def(const CategoryDef& category, JsonLayout layout) {
  return dump(category_def_to_value(category), layout);
}

Result<std::string> categories_to_json(const std::vector<CategoryDef>& categories) {
  return dump(list_value(categories), JsonLayout::Compact);
}

Result<void> write_categories_json(const std::vector<CategoryDef>& categories, std::string& out) {
  auto text = categories_to_json(categories);
  if (!text) return fail(text.error());
  out += *text;
  return {};
}

Result<std::string> categories_to_pretty_json(const std::vector<CategoryDef>& categories) {
  return dump(list_value(categories), JsonLayout::Indented);
}

void serialize_rule_field(const SuggestedRule& rule, util::Json& object) {
  util::Json inner = util::Json::object();
  inner["field"] = rule.field;
  inner["match_type"] = rule.match_type;
  inner["value"] = rule.value;
  inner["ignore_case"] = rule.ignore_case;
  object["rule"] = std::move(inner);
}

}  // namespace km::model
