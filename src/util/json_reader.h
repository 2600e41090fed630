// Reading typed records out of parsed JSON values, with the error texts every record reader of
// the program uses ("missing field `path`", "invalid type: null, expected a string", ...).
//
// A record is read from an object (members by exact name, others skipped without a look at
// their values) or from an array of its members in declaration order. Readers stop at the first
// failure and return it as a Serialization error whose text is the whole message.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/app_error.h"

namespace km::util {

using Json = nlohmann::ordered_json;

// How a value is named in messages: "null", "boolean `true`", "integer `3`", "floating point
// `1.5`", "string \"text\"", "sequence", "map".
std::string describe_json(const Json& value);

AppError invalid_type(const Json& found, std::string_view expected);
AppError invalid_value(std::string_view found, std::string_view expected);
AppError invalid_length(size_t length, std::string_view expected);
AppError missing_field(std::string_view name);
AppError unknown_variant(std::string_view name, std::span<const std::string_view> names);

struct FieldSpec {
  std::string_view name;
  // Required in the object form; a missing optional member takes the caller's default.
  bool required;
};

struct RecordShape {
  std::string_view name;  // "CategoryRule": messages say "struct CategoryRule"
  std::span<const FieldSpec> fields;
  // The positional form needs at least this many elements and at most fields.size().
  size_t min_elements;
};

// Calls read_field(index, value) for each member present, in the value's own order; reports
// missing required members in declaration order afterwards. Returns which members were present.
using FieldReader = std::function<Result<void>(size_t index, const Json& value)>;
Result<std::vector<bool>> read_record(const Json& value, const RecordShape& shape,
                                      const FieldReader& read_field);
// read_record over the one value a whole text holds (read as parse_json_strict does).
Result<std::vector<bool>> read_record_text(std::string_view text, const RecordShape& shape,
                                           const FieldReader& read_field);

// An enum value: a string naming it, or an object with one member named after it holding null.
// The result is the index of the name in names.
Result<size_t> read_variant(const Json& value, std::span<const std::string_view> names);

Result<std::string> read_string(const Json& value);
Result<bool> read_bool(const Json& value);
Result<int64_t> read_i64(const Json& value);
// A signed 8-bit integer; "expected i8" otherwise.
Result<int8_t> read_i8(const Json& value);
Result<std::vector<std::string>> read_string_list(const Json& value);

// Moves a read value into its place, or passes the failure on.
template <class T, class U>
Result<void> store_into(T& target, Result<U> read) {
  if (!read) return std::unexpected(std::move(read.error()));
  target = static_cast<T>(std::move(*read));
  return {};
}

// Reads every element of an array with the element reader; "expected a sequence" otherwise.
template <class T, class ReadOne>
Result<std::vector<T>> read_list(const Json& value, ReadOne&& read_one) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<T> items;
  items.reserve(value.size());
  for (const Json& element : value) {
    auto item = read_one(element);
    if (!item) return std::unexpected(std::move(item.error()));
    items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace km::util
