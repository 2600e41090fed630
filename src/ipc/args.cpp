#include "ipc/args.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace km::ipc {
namespace {

std::string expected_message(std::string_view expected, const Json& found) {
  return fmt::format("expected {}, found {}", expected, json_kind_name(found));
}

bool absent_or_null(const Json* value) { return value == nullptr || value->is_null(); }

// Turns a required decoder into the optional one of the same kind.
template <class T, class Required>
Decoded<std::optional<T>> optional_of(const Json* value, std::string_view key, Required required) {
  if (absent_or_null(value)) return std::optional<T>();
  auto decoded = required(value, key);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return std::optional<T>(std::move(*decoded));
}

}  // namespace

std::string json_kind_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("the boolean {}", value.get<bool>());
    case Json::value_t::string:
      return "a string";
    case Json::value_t::number_integer:
      return "an integer";
    case Json::value_t::number_unsigned:
      return value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                 ? "an integer above the signed 64-bit range"
                 : "an integer";
    case Json::value_t::number_float:
      return "a number with a fraction or exponent";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::binary:
      return "binary data";
    case Json::value_t::discarded:
      break;
  }
  return "an unreadable value";
}

std::string missing_key_message(std::string_view key) {
  return fmt::format("the command is missing the required key `{}`", key);
}

Decoded<std::string> decode_text(const Json* value, std::string_view key) {
  if (value == nullptr) return std::unexpected(missing_key_message(key));
  if (!value->is_string()) return std::unexpected(expected_message("a string", *value));
  return value->get<std::string>();
}

Decoded<int64_t> decode_integer(const Json* value, std::string_view key) {
  if (value == nullptr) return std::unexpected(missing_key_message(key));
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<int64_t>();
  if (value->is_number_unsigned()) {
    const auto number = value->get<uint64_t>();
    if (number <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return static_cast<int64_t>(number);
    }
  }
  return std::unexpected(expected_message("a signed 64-bit integer", *value));
}

Decoded<bool> decode_bool(const Json* value, std::string_view key) {
  if (value == nullptr) return std::unexpected(missing_key_message(key));
  if (!value->is_boolean()) return std::unexpected(expected_message("a boolean", *value));
  return value->get<bool>();
}

Decoded<std::vector<std::string>> decode_text_list(const Json* value, std::string_view key) {
  if (value == nullptr) return std::unexpected(missing_key_message(key));
  if (!value->is_array()) {
    return std::unexpected(expected_message("an array of strings", *value));
  }
  std::vector<std::string> texts;
  texts.reserve(value->size());
  for (size_t i = 0; i < value->size(); ++i) {
    const auto& item = (*value)[i];
    if (!item.is_string()) {
      return std::unexpected(fmt::format("element {}: {}", i, expected_message("a string", item)));
    }
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

Decoded<std::optional<std::string>> decode_optional_text(const Json* value, std::string_view key) {
  return optional_of<std::string>(value, key, decode_text);
}

Decoded<std::optional<int64_t>> decode_optional_integer(const Json* value, std::string_view key) {
  return optional_of<int64_t>(value, key, decode_integer);
}

Decoded<std::optional<bool>> decode_optional_bool(const Json* value, std::string_view key) {
  return optional_of<bool>(value, key, decode_bool);
}

Decoded<std::optional<std::vector<std::string>>> decode_optional_text_list(const Json* value,
                                                                           std::string_view key) {
  return optional_of<std::vector<std::string>>(value, key, decode_text_list);
}

}  // namespace km::ipc
