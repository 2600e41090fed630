// Parsing a whole JSON text into a value, with the two policies for a key given twice.
//
// The lenient reading keeps the last of repeated keys (how stored lists and command arguments
// are read as generic values); the strict reading refuses them (how records read straight from
// a text are checked). Both accept white space around the value and nothing else after it, and
// refuse nesting deeper than 128 arrays and objects. Errors are Serialization errors; a syntax
// error's text ends with " at line {} column {}". Pure functions; callable from any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "util/app_error.h"

namespace km::util {

inline constexpr size_t kJsonMaxDepth = 128;
// The error text of a value refused for its depth, so that a reader can tell it from a syntax
// error.
inline constexpr std::string_view kJsonTooDeepText = "recursion limit exceeded";

// Object members sorted by key; a repeated key keeps its last value.
Result<nlohmann::json> parse_json(std::string_view text);

// Object members in text order; a repeated key is an error ("duplicate field `{}`").
Result<nlohmann::ordered_json> parse_json_strict(std::string_view text);

// True when no array or object lies more than limit levels deep; checked without recursion, so
// that a value parsed elsewhere can be refused before a recursive walk over it.
bool json_depth_within(const nlohmann::json& value, size_t limit = kJsonMaxDepth);

// The value as an ordered one (members keep their sorted order); a value nested deeper than
// kJsonMaxDepth is refused with kJsonTooDeepText.
Result<nlohmann::ordered_json> to_ordered_json(const nlohmann::json& value);

// Compact JSON text (no white space; non-ASCII written as UTF-8); a string that is not valid
// UTF-8 is a Serialization error.
Result<std::string> dump_json(const nlohmann::json& value);
Result<std::string> dump_json(const nlohmann::ordered_json& value);
// The same indented by two spaces, for files people may read.
Result<std::string> dump_json_indented(const nlohmann::json& value);
Result<std::string> dump_json_indented(const nlohmann::ordered_json& value);

}  // namespace km::util
