#include "util/json_parse.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <vector>

namespace km::util {
namespace {

// Builds the value like nlohmann's own DOM parser, with a depth limit and a choice of what a
// repeated key means.
template <class Json>
class ValueBuilder : public nlohmann::json_sax<Json> {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  ValueBuilder(Json& root, bool refuse_duplicates)
      : root_(root), refuse_duplicates_(refuse_duplicates) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool value) override { return put(Json(value)); }
  bool number_integer(number_integer_t value) override { return put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return put(Json(value)); }
  bool string(string_t& value) override { return put(Json(std::move(value))); }
  bool binary(binary_t& value) override { return put(Json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& name) override {
    Json& object = *stack_.back();
    if (object.contains(name)) {
      if (refuse_duplicates_) return stop(fmt::format("duplicate field `{}`", name));
      object.erase(name);
    }
    pending_key_ = std::move(name);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    return stop(syntax_message(ex.what()));
  }

  // Set when the builder stopped the parse (a syntax error, a repeated key, the depth limit).
  const std::string& error() const { return error_; }

 private:
  bool put(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
    } else {
      parent[pending_key_] = std::move(value);
    }
    return true;
  }

  bool open(Json container) {
    if (stack_.size() >= kJsonMaxDepth) return stop(std::string(kJsonTooDeepText));
    Json* slot = nullptr;
    if (stack_.empty()) {
      root_ = std::move(container);
      slot = &root_;
    } else if (Json& parent = *stack_.back(); parent.is_array()) {
      parent.push_back(std::move(container));
      slot = &parent.back();
    } else {
      slot = &(parent[pending_key_] = std::move(container));
    }
    stack_.push_back(slot);
    return true;
  }

  bool stop(std::string text) {
    if (error_.empty()) {
      // The position is the parser's: the errors found here carry it from the last token.
      error_ = std::move(text);
    }
    return false;
  }

  // "[json.exception.parse_error.101] parse error at line 1, column 5: what" becomes
  // "what at line 1 column 5".
  static std::string syntax_message(const std::string& what) {
    unsigned long line = 0, column = 0;
    const auto at = what.find("at line ");
    if (at != std::string::npos &&
        std::sscanf(what.c_str() + at, "at line %lu, column %lu", &line, &column) == 2) {
      const auto colon = what.find(": ", at);
      if (colon != std::string::npos) {
        return fmt::format("{} at line {} column {}", what.substr(colon + 2), line, column);
      }
    }
    return what;
  }

  Json& root_;
  bool refuse_duplicates_;
  std::vector<Json*> stack_;
  string_t pending_key_;
  std::string error_;
};

template <class Json>
Result<Json> parse_with(std::string_view text, bool refuse_duplicates) {
  Json root;
  ValueBuilder<Json> builder(root, refuse_duplicates);
  bool complete = false;
  try {
    complete = Json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& ex) {
    return fail(AppError::serialization(ex.what()));
  }
  if (!complete) {
    return fail(
        AppError::serialization(builder.error().empty() ? "invalid JSON text" : builder.error()));
  }
  return root;
}

template <class Json>
Result<std::string> dump_with(const Json& value, int indent = -1) {
  try {
    return value.dump(indent);
  } catch (const std::exception& ex) {
    return fail(AppError::serialization(ex.what()));
  }
}

}  // namespace

Result<nlohmann::json> parse_json(std::string_view text) {
  return parse_with<nlohmann::json>(text, false);
}

Result<nlohmann::ordered_json> parse_json_strict(std::string_view text) {
  return parse_with<nlohmann::ordered_json>(text, true);
}

bool json_depth_within(const nlohmann::json& value, size_t limit) {
  std::vector<std::pair<const nlohmann::json*, size_t>> pending = {{&value, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    if (depth >= limit) return false;
    for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return true;
}

Result<nlohmann::ordered_json> to_ordered_json(const nlohmann::json& value) {
  if (!json_depth_within(value))
    return fail(AppError::serialization(std::string(kJsonTooDeepText)));
  return nlohmann::ordered_json(value);
}

Result<std::string> dump_json(const nlohmann::json& value) { return dump_with(value); }
Result<std::string> dump_json(const nlohmann::ordered_json& value) { return dump_with(value); }
Result<std::string> dump_json_indented(const nlohmann::json& value) { return dump_with(value, 2); }
Result<std::string> dump_json_indented(const nlohmann::ordered_json& value) {
  return dump_with(value, 2);
}

}  // namespace km::util
