#include "reports/category_suggestion.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "model/rule_json.h"
#include "util/json_parse.h"
#include "util/json_reader.h"
#include "util/unicode_text.h"
#include "views/category_key.h"

namespace km::reports {
namespace {

using util::FieldSpec;
using util::Json;
using util::RecordShape;

constexpr std::array<FieldSpec, 6> kSuggestionFields = {{
    {"kind", true},
    {"value", true},
    {"suggested_path", true},
    {"is_new", false},
    {"rule", true},
    {"confidence", false},
}};
constexpr RecordShape kSuggestionShape{"CategorySuggestion", kSuggestionFields, 5};

// Field and match type are held as the model wrote them.
Result<SuggestedRule> read_rule(const Json& value) {
  return model::read_rule_record<SuggestedRule>(value, "SuggestedRule", util::read_string,
                                                util::read_string);
}

Result<std::optional<float>> read_confidence(const Json& value) {
  if (value.is_null()) return std::optional<float>();
  if (!value.is_number()) return fail(util::invalid_type(value, "f32"));
  return std::optional<float>(static_cast<float>(value.get<double>()));
}

Result<CategorySuggestion> read_suggestion(const Json& value) {
  CategorySuggestion suggestion;
  auto read = util::read_record(value, kSuggestionShape, [&](size_t index, const Json& member) {
    switch (index) {
      case 0:
        return util::store_into(suggestion.kind, util::read_string(member));
      case 1:
        return util::store_into(suggestion.value, util::read_string(member));
      case 2:
        return util::store_into(suggestion.suggested_path, util::read_string_list(member));
      case 3:
        return util::store_into(suggestion.is_new, util::read_bool(member));
      case 4:
        return util::store_into(suggestion.rule, read_rule(member));
      default:
        return util::store_into(suggestion.confidence, read_confidence(member));
    }
  });
  if (!read) return fail(read.error());
  return suggestion;
}

void erase_all(std::string& text, std::string_view marker) {
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    text.erase(at, marker.size());
  }
}

AppError decode_error(const AppError& reader) {
  return AppError::other(fmt::format("LLM 応答の JSON 解析に失敗しました: {}", reader.detail));
}

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> allowed) {
  for (auto word : allowed) {
    if (text == word) return true;
  }
  return false;
}

std::string json_string(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string confidence_text(const std::optional<float>& confidence) {
  if (!confidence || !std::isfinite(*confidence)) return "null";
  std::array<char, 64> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), *confidence);
  if (error != std::errc()) return "null";
  return std::string(buffer.data(), end);
}

}  // namespace

Result<std::vector<CategorySuggestion>> parse_category_suggestions(std::string_view answer) {
  std::string text(answer);
  erase_all(text, "```json");
  erase_all(text, "```");
  const size_t first = text.find('[');
  const size_t last = text.rfind(']');
  if (first == std::string::npos || last == std::string::npos || last < first) {
    return fail_other("LLM 応答から JSON 配列を抽出できませんでした");
  }
  auto parsed = util::parse_json_strict(std::string_view(text).substr(first, last - first + 1));
  if (!parsed) return fail(decode_error(parsed.error()));
  auto suggestions = util::read_list<CategorySuggestion>(*parsed, read_suggestion);
  if (!suggestions) return fail(decode_error(suggestions.error()));
  return filter_suggestions(std::move(*suggestions));
}

bool is_valid_suggestion(const CategorySuggestion& suggestion) {
  if (!is_one_of(suggestion.kind, {"app", "domain", "title"})) return false;
  if (!is_one_of(suggestion.rule.field, {"app", "title", "domain"})) return false;
  if (!is_one_of(suggestion.rule.match_type, {"contains", "regex"})) return false;
  if (suggestion.suggested_path.empty()) return false;
  for (const auto& name : suggestion.suggested_path) {
    if (util::trim_unicode_whitespace(name).empty()) return false;
  }
  return !views::is_uncategorized_path(suggestion.suggested_path);
}

std::vector<CategorySuggestion> filter_suggestions(std::vector<CategorySuggestion> suggestions) {
  std::erase_if(suggestions, [](const auto& s) { return !is_valid_suggestion(s); });
  return suggestions;
}

std::unordered_set<std::string> leaf_paths(const std::vector<model::CategoryDef>& categories) {
  std::unordered_set<std::string> paths;
  for (const auto& category : categories) {
    if (!category.rules.empty()) paths.insert(views::category_key(category.path));
  }
  return paths;
}

std::vector<CategorySuggestion> mark_new_suggestions(
    std::vector<CategorySuggestion> suggestions,
    const std::vector<model::CategoryDef>& categories) {
  const auto existing = leaf_paths(categories);
  for (auto& suggestion : suggestions) {
    suggestion.is_new = !existing.contains(views::category_key(suggestion.suggested_path));
  }
  return suggestions;
}

std::string category_suggestions_json(const std::vector<CategorySuggestion>& suggestions) {
  std::string out = "[";
  for (const auto& s : suggestions) {
    if (out.size() > 1) out += ',';
    std::string path = "[";
    for (const auto& name : s.suggested_path) {
      if (path.size() > 1) path += ',';
      path += json_string(name);
    }
    path += ']';
    out +=
        fmt::format(R"({{"kind":{},"value":{},"suggested_path":{},"is_new":{},"rule":{{"field":{},)"
                    R"("match_type":{},"value":{},"ignore_case":{}}},"confidence":{}}})",
                    json_string(s.kind), json_string(s.value), path, s.is_new,
                    json_string(s.rule.field), json_string(s.rule.match_type),
                    json_string(s.rule.value), s.rule.ignore_case, confidence_text(s.confidence));
  }
  out += ']';
  return out;
}

}  // namespace km::reports
