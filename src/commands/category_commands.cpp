#include "commands/category_commands.h"

#include "model/categories.h"
#include "model/category_json.h"
#include "storage/settings_repo.h"
#include "util/atomic_file.h"
#include "util/device.h"
#include "util/json_parse.h"
#include "util/lang.h"
#include "util/user_file.h"
#include "util/user_path.h"
#include "views/categorize.h"

namespace km::commands {

namespace {

constexpr std::string_view kCategoriesKey = "categories";

Result<void> store_categories(app::Db& db, const std::string& text) {
  auto guard = db.lock();
  return storage::set_setting(guard.conn(), kCategoriesKey, text);
}

bool is_reserved_entry(const model::CategoryDef& category) {
  return category.path.size() == 1 && category.path.front() == model::kUncategorizedName;
}

std::string joined_path(const std::vector<std::string>& path) {
  std::string key;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) key.push_back('/');
    key.append(path[i]);
  }
  return key;
}

// What the export writes for a stored text that does not read as a category list.
std::string fallback_export_content(const std::string& stored) {
  auto value = util::parse_json(stored);
  if (!value) return stored;
  try {
    return value->dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception&) {
    return stored;
  }
}

}  // namespace

Result<std::vector<model::CategoryDef>> get_categories(app::Db& db) {
  auto guard = db.lock();
  return model::load_categories(guard.conn());
}

Result<void> set_categories(app::Db& db, const std::vector<model::CategoryDef>& categories) {
  // Checked without the lock: compiling the rules may take a while. A stored list that does not
  // read keeps nothing, so every rule is checked.
  std::vector<model::CategoryDef> stored;
  {
    auto guard = db.lock();
    if (auto list = model::load_categories(guard.conn())) stored = std::move(*list);
  }
  if (auto valid = model::validate_categories(categories, stored); !valid) return valid;
  auto text = model::categories_to_json(categories);
  if (!text) return fail(AppError::serialization(text.error().detail));
  return store_categories(db, *text);
}

Result<std::string> export_categories(app::Db& db, std::string_view path) {
  if (auto valid = util::validate_user_path(path, {"json"}); !valid) return fail(valid.error());
  std::string stored;
  {
    auto guard = db.lock();
    auto text = storage::get_setting(guard.conn(), kCategoriesKey);
    if (!text) return fail(text.error());
    stored = text->value_or("[]");
  }
  std::string content;
  auto categories = model::parse_categories(stored);
  auto pretty = categories ? model::categories_to_pretty_json(*categories)
                           : Result<std::string>(fail(categories.error()));
  content = pretty ? std::move(*pretty) : fallback_export_content(stored);

  if (auto written = util::write_file_atomically(std::string(path), content); !written) {
    return fail(written.error());
  }
  return std::string(path);
}

Result<ImportCategoriesResult> import_categories(app::Db& db, std::string_view path) {
  if (auto valid = util::validate_user_path(path, {"json"}); !valid) return fail(valid.error());
  auto text = util::read_user_file(std::string(path), kCategoriesFileMaxBytes);
  if (!text) return fail(text.error());
  if (!util::is_valid_utf8(*text)) return fail_other("stream did not contain valid UTF-8");

  auto guard = db.lock();
  // A byte order mark is no part of JSON; refuse it here rather than rely on the parser.
  auto parsed = text->starts_with("\xEF\xBB\xBF")
                    ? Result<std::vector<model::CategoryDef>>(fail_other("bom"))
                    : model::parse_categories(*text);
  if (!parsed) return fail_other("カテゴリJSONの形式が不正です");

  ImportCategoriesResult result;
  for (auto& category : *parsed) {
    if (is_reserved_entry(category)) {
      result.dropped_reserved.push_back(joined_path(category.path));
    } else {
      result.categories.push_back(std::move(category));
    }
  }
  if (auto valid = model::validate_categories(result.categories); !valid) {
    return fail(valid.error());
  }
  auto stored = model::categories_to_json(result.categories);
  if (!stored) return fail(AppError::serialization(stored.error().detail));
  if (auto written = storage::set_setting(guard.conn(), kCategoriesKey, *stored); !written) {
    return fail(written.error());
  }
  return result;
}

Result<std::vector<model::CategoryDef>> reset_categories_to_default(app::Db& db) {
  auto guard = db.lock();
  auto language = storage::get_setting(guard.conn(), "language");
  if (!language) return fail(language.error());
  auto categories = model::default_categories(util::lang_from_code(language->value_or("ja")));
  if (auto valid = model::validate_categories(categories); !valid) return fail(valid.error());
  auto text = model::categories_to_json(categories);
  if (!text) return fail(AppError::serialization(text.error().detail));
  if (auto written = storage::set_setting(guard.conn(), kCategoriesKey, *text); !written) {
    return fail(written.error());
  }
  return categories;
}

std::vector<RuleTestOutcome> test_category_rules(const std::vector<model::CategoryRule>& rules,
                                                 std::string_view app, std::string_view title,
                                                 std::string_view domain) {
  std::vector<RuleTestOutcome> outcomes;
  outcomes.reserve(rules.size());
  for (const auto& rule : rules) {
    auto compiled = views::compile_category_rule(rule);
    if (!compiled) {
      outcomes.push_back(static_cast<RuleTestOutcome>(model::rule_refusal_of(compiled.error())));
    } else {
      outcomes.push_back(views::rule_matches(*compiled, app, title, domain)
                             ? RuleTestOutcome::Match
                             : RuleTestOutcome::NoMatch);
    }
  }
  return outcomes;
}

Result<nlohmann::ordered_json> categories_result_json(
    const std::vector<model::CategoryDef>& categories) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& category : categories) {
    auto value = model::category_def_to_value(category);
    for (size_t i = 0; i < category.rules.size(); ++i) {
      if (auto refusal = model::category_rule_refusal(category.rules[i])) {
        value["rules"][i]["refused"] = model::kRuleRefusalNames[static_cast<size_t>(*refusal)];
      }
    }
    list.push_back(std::move(value));
  }
  return list;
}

Result<nlohmann::ordered_json> import_result_json(const ImportCategoriesResult& result) {
  auto categories = categories_result_json(result.categories);
  if (!categories) return categories;
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["categories"] = std::move(*categories);
  json["dropped_reserved"] = result.dropped_reserved;
  return json;
}

}  // namespace km::commands
