#include "util/json_reader.h"

#include <fmt/format.h>

#include <limits>

#include "util/json_parse.h"

namespace km::util {
namespace {

// Quoted with the escapes of a debug print: quotation mark, backslash, the common control
// characters by their short forms and the rest of them by code.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string float_text(double value) {
  std::string text = fmt::format("{}", value);
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Json::value_t::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

AppError invalid_type(const Json& found, std::string_view expected) {
  return AppError::serialization(
      fmt::format("invalid type: {}, expected {}", describe_json(found), expected));
}

AppError invalid_value(std::string_view found, std::string_view expected) {
  return AppError::serialization(fmt::format("invalid value: {}, expected {}", found, expected));
}

AppError invalid_length(size_t length, std::string_view expected) {
  return AppError::serialization(fmt::format("invalid length {}, expected {}", length, expected));
}

AppError missing_field(std::string_view name) {
  return AppError::serialization(fmt::format("missing field `{}`", name));
}

AppError unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string expected;
  if (names.size() == 1) {
    expected = fmt::format("`{}`", names[0]);
  } else if (names.size() == 2) {
    expected = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    expected = "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) expected += ", ";
      expected += fmt::format("`{}`", names[i]);
    }
  }
  return AppError::serialization(fmt::format("unknown variant `{}`, expected {}", name, expected));
}

Result<std::vector<bool>> read_record(const Json& value, const RecordShape& shape,
                                      const FieldReader& read_field) {
  std::vector<bool> present(shape.fields.size(), false);
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      size_t index = 0;
      while (index < shape.fields.size() && shape.fields[index].name != key) ++index;
      if (index == shape.fields.size()) continue;
      if (present[index]) {
        return fail(AppError::serialization(fmt::format("duplicate field `{}`", key)));
      }
      if (auto read = read_field(index, member); !read) return fail(read.error());
      present[index] = true;
    }
    for (size_t i = 0; i < shape.fields.size(); ++i) {
      if (shape.fields[i].required && !present[i]) return fail(missing_field(shape.fields[i].name));
    }
    return present;
  }
  if (value.is_array()) {
    const size_t count = shape.fields.size();
    for (size_t i = 0; i < count; ++i) {
      if (i >= value.size()) {
        if (i < shape.min_elements) {
          return fail(
              invalid_length(i, fmt::format("struct {} with {} elements", shape.name, count)));
        }
        break;
      }
      if (auto read = read_field(i, value[i]); !read) return fail(read.error());
      present[i] = true;
    }
    if (value.size() > count) return fail(invalid_length(value.size(), "fewer elements in array"));
    return present;
  }
  return fail(invalid_type(value, fmt::format("struct {}", shape.name)));
}

Result<std::vector<bool>> read_record_text(std::string_view text, const RecordShape& shape,
                                           const FieldReader& read_field) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return fail(parsed.error());
  return read_record(*parsed, shape, read_field);
}

Result<size_t> read_variant(const Json& value, std::span<const std::string_view> names) {
  auto index_of = [&](std::string_view name) -> Result<size_t> {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return fail(unknown_variant(name, names));
  };
  if (value.is_string()) return index_of(value.get_ref<const std::string&>());
  if (value.is_object()) {
    if (value.size() != 1) return fail(invalid_value("map", "map with a single key"));
    const auto member = value.begin();
    const Json& content = member.value();
    auto index = index_of(member.key());
    if (!index) return index;
    if (!content.is_null()) return fail(invalid_type(content, "unit"));
    return index;
  }
  return fail(invalid_type(value, "string or map"));
}

Result<std::string> read_string(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<int64_t> read_i64(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    const uint64_t n = value.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return fail(invalid_value(fmt::format("integer `{}`", n), "i64"));
    }
    return static_cast<int64_t>(n);
  }
  return fail(invalid_type(value, "i64"));
}

Result<int8_t> read_i8(const Json& value) {
  if (value.is_number_unsigned()) {
    const uint64_t n = value.get<uint64_t>();
    if (n > 127) return fail(invalid_value(fmt::format("integer `{}`", n), "i8"));
    return static_cast<int8_t>(n);
  }
  if (value.is_number_integer()) {
    const int64_t n = value.get<int64_t>();
    if (n < -128 || n > 127) return fail(invalid_value(fmt::format("integer `{}`", n), "i8"));
    return static_cast<int8_t>(n);
  }
  return fail(invalid_type(value, "i8"));
}

Result<std::vector<std::string>> read_string_list(const Json& value) {
  return read_list<std::string>(value, read_string);
}

}  // namespace km::util
