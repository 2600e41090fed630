#include "storage/event_data.h"

#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>
#include <optional>

namespace km::storage {
namespace {

struct FieldSpec {
  std::string_view name;
  bool required;
};

template <size_t N>
using FieldValues = std::array<std::optional<std::string>, N>;

// A SAX reader of one flat object of string fields. Depth 1 is the top-level object; values of
// keys that are not fields are walked over at any depth without being kept.
template <size_t N>
class StringFieldsReader {
 public:
  using json = nlohmann::json;

  explicit StringFieldsReader(const std::array<FieldSpec, N>& fields) : fields_(fields) {}

  bool null() { return scalar("null"); }
  bool boolean(bool) { return scalar("a boolean"); }
  bool number_integer(json::number_integer_t) { return scalar("an integer"); }
  bool number_unsigned(json::number_unsigned_t) { return scalar("an integer"); }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar("a number"); }
  bool binary(json::binary_t&) { return scalar("binary data"); }

  bool string(json::string_t& value) {
    if (depth_ == 0) return refuse("invalid type: a string, expected an object");
    if (depth_ == 1 && pending_) {
      values_[*pending_] = std::move(value);
      pending_.reset();
    }
    return true;
  }

  bool start_object(std::size_t) {
    if (!container_allowed("an object")) return false;
    ++depth_;
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    if (depth_ == 0) return refuse("invalid type: an array, expected an object");
    if (!container_allowed("an array")) return false;
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }

  bool key(json::string_t& name) {
    if (depth_ != 1) return true;
    pending_.reset();
    for (size_t i = 0; i < N; ++i) {
      if (fields_[i].name != name) continue;
      if (seen_[i]) return refuse(fmt::format("duplicate field `{}`", name));
      seen_[i] = true;
      pending_ = i;
      break;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    if (error_.empty()) error_ = error.what();
    return false;
  }

  Result<FieldValues<N>> finish(bool parsed) {
    if (!parsed || !error_.empty()) {
      return fail(AppError::serialization(error_.empty() ? "unreadable data" : error_));
    }
    for (size_t i = 0; i < N; ++i) {
      if (fields_[i].required && !values_[i]) {
        return fail(AppError::serialization(fmt::format("missing field `{}`", fields_[i].name)));
      }
    }
    return std::move(values_);
  }

 private:
  bool scalar(std::string_view kind) {
    if (depth_ == 0) return refuse(fmt::format("invalid type: {}, expected an object", kind));
    if (depth_ == 1 && pending_) {
      return refuse(fmt::format("invalid type: {}, expected a string for `{}`", kind,
                                fields_[*pending_].name));
    }
    return true;
  }

  bool container_allowed(std::string_view kind) {
    if (depth_ == 1 && pending_) {
      return refuse(fmt::format("invalid type: {}, expected a string for `{}`", kind,
                                fields_[*pending_].name));
    }
    return true;
  }

  bool refuse(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
  }

  const std::array<FieldSpec, N>& fields_;
  FieldValues<N> values_{};
  std::array<bool, N> seen_{};
  std::optional<size_t> pending_;
  int depth_ = 0;
  std::string error_;
};

template <size_t N>
Result<FieldValues<N>> read_string_fields(std::string_view text,
                                          const std::array<FieldSpec, N>& fields) {
  StringFieldsReader<N> reader(fields);
  bool parsed = false;
  try {
    // Strict: nothing but white space may follow the value.
    parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                       nlohmann::json::input_format_t::json, true, false);
  } catch (const std::exception& error) {
    return fail(AppError::serialization(error.what()));
  }
  return reader.finish(parsed);
}

std::string compact(const nlohmann::ordered_json& value) {
  // Invalid UTF-8 (a title from a misbehaving program) becomes U+FFFD instead of an exception.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

constexpr std::array<FieldSpec, 2> kWinFields{{{"app", true}, {"title", true}}};
constexpr std::array<FieldSpec, 2> kWebFields{{{"domain", false}, {"title", false}}};
constexpr std::array<FieldSpec, 1> kAfkFields{{{"status", true}}};

}  // namespace

std::string window_event_data(std::string_view app, std::string_view title) {
  nlohmann::ordered_json data;
  data["app"] = app;
  data["title"] = title;
  return compact(data);
}

std::string afk_event_data(bool away) {
  nlohmann::ordered_json data;
  data["status"] = away ? kStatusAway : kStatusPresent;
  return compact(data);
}

std::string web_event_data(std::string_view domain, const std::optional<std::string>& url,
                           std::string_view title) {
  nlohmann::ordered_json data;
  data["domain"] = domain;
  data["title"] = title;
  if (url) data["url"] = *url;
  return compact(data);
}

Result<WinData> parse_win_data(std::string_view text) {
  auto values = read_string_fields(text, kWinFields);
  if (!values) return fail(values.error());
  return WinData{std::move(*(*values)[0]), std::move(*(*values)[1])};
}

Result<WebData> parse_web_data(std::string_view text) {
  auto values = read_string_fields(text, kWebFields);
  if (!values) return fail(values.error());
  return WebData{(*values)[0].value_or(""), (*values)[1].value_or("")};
}

Result<AfkData> parse_afk_data(std::string_view text) {
  auto values = read_string_fields(text, kAfkFields);
  if (!values) return fail(values.error());
  return AfkData{std::move(*(*values)[0])};
}

WinData read_win_data_or_unknown(std::string_view text) {
  auto data = parse_win_data(text);
  if (!data) return WinData{std::string(kUnknownApp), ""};
  return std::move(*data);
}

}  // namespace km::storage
