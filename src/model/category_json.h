// The JSON forms of categories and category rules.
//
// Readers take a parsed value (object members sorted by key, a repeated key keeping its last
// value) and return the record or one message in the fixed wording of the record readers.
// Writers always write every member, in declaration order: compact for the setting and command
// results, indented by two spaces for the export file.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "model/category.h"
#include "util/app_error.h"
#include "util/json_reader.h"

namespace km::model {

Result<CategoryRule> read_category_rule(const util::Json& value);
Result<CategoryDef> read_category_def(const util::Json& value);
Result<std::vector<CategoryRule>> read_category_rule_list(const util::Json& value);
Result<std::vector<CategoryDef>> read_category_list(const util::Json& value);
// The list from a generic value, for callers holding the sorted form.
Result<std::vector<CategoryDef>> categories_from_value(const nlohmann::json& value);

util::Json category_rule_to_value(const CategoryRule& rule);
util::Json category_def_to_value(const CategoryDef& category);

enum class JsonLayout { Compact, Indented };
Result<std::string> serialize_category_rule(const CategoryRule& rule, JsonLayout layout);
Result<std::string> serialize_category_def(const CategoryDef& category, JsonLayout layout);

Result<std::string> categories_to_json(const std::vector<CategoryDef>& categories);
// Appends the compact list to the buffer.
Result<void> write_categories_json(const std::vector<CategoryDef>& categories, std::string& out);
Result<std::string> categories_to_pretty_json(const std::vector<CategoryDef>& categories);

// The rule of a category suggestion, held as the model proposed it (names unchecked).
struct SuggestedRule {
  std::string field;
  std::string match_type;
  std::string value;
  bool ignore_case = true;
};

// Sets the member "rule" of a suggestion object being written.
void serialize_rule_field(const SuggestedRule& rule, util::Json& object);

}  // namespace km::model
