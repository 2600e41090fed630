// The JSON form every kind of rule shares: {"field", "match_type", "value", "ignore_case"}, or
// the positional form [field, match_type, value, ignore_case?]. Category rules, exclusion rules
// and the rules of category suggestions differ only in how their field and match type read.
#pragma once

#include <array>
#include <string_view>

#include "model/rule_regex.h"
#include "util/app_error.h"
#include "util/json_reader.h"

namespace km::model {

inline constexpr std::array<util::FieldSpec, 4> kRuleRecordFields = {{
    {"field", true},
    {"match_type", true},
    {"value", true},
    {"ignore_case", false},
}};

// One rule from a parsed value; a missing "ignore_case" keeps the record's default. `record`
// names the record in messages ("struct CategoryRule"). read_field and read_match_type take the
// member and return a Result of what their member of Rule is made from.
template <class Rule, class ReadField, class ReadMatchType>
Result<Rule> read_rule_record(const util::Json& value, std::string_view record,
                              ReadField read_field, ReadMatchType read_match_type) {
  const util::RecordShape shape{record, kRuleRecordFields, 3};
  Rule rule;
  auto read = util::read_record(value, shape, [&](size_t index, const util::Json& member) {
    switch (index) {
      case 0:
        return util::store_into(rule.field, read_field(member));
      case 1:
        return util::store_into(rule.match_type, read_match_type(member));
      case 2:
        return util::store_into(rule.value, util::read_string(member));
      default:
        return util::store_into(rule.ignore_case, util::read_bool(member));
    }
  });
  if (!read) return fail(read.error());
  return rule;
}

// A rule whose field is one of `field_names` and whose match type is one of kMatchTypeNames.
template <class Rule, size_t N>
Result<Rule> read_match_rule(const util::Json& value, std::string_view record,
                             const std::array<std::string_view, N>& field_names) {
  return read_rule_record<Rule>(
      value, record,
      [&](const util::Json& member) { return util::read_variant(member, field_names); },
      deserialize_match_type);
}

// Every member in declaration order.
template <class Rule, size_t N>
util::Json match_rule_to_value(const Rule& rule,
                               const std::array<std::string_view, N>& field_names) {
  util::Json object = util::Json::object();
  object["field"] = field_names[static_cast<size_t>(rule.field)];
  serialize_match_type(rule.match_type, object);
  object["value"] = rule.value;
  object["ignore_case"] = rule.ignore_case;
  return object;
}

}  // namespace km::model
