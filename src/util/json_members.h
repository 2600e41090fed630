// The members of a JSON object text, found without reading their values.
//
// Used where one unreadable member (a lone surrogate escape, a bad number) must not make the
// others unreadable: the caller reads each value on its own and can name the one that failed.
// Only the structure is checked (strings, brackets, commas, colons); the values are handed back
// as the text spans they occupy. Pure; callable from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace km::util {

struct JsonMemberText {
  std::string key;              // decoded
  std::string_view key_text;    // as written, with its quotes
  std::string_view value_text;  // as written, without surrounding white space
};

enum class JsonSplitError {
  Malformed,  // not one object of well-formed members, or a key that does not decode
  TooDeep,    // brackets nest deeper than the bound
};

// The members in text order (a repeated key appears each time), or why there are none. Brackets
// nested deeper than max_depth below the object count as TooDeep wherever they are met first.
std::expected<std::vector<JsonMemberText>, JsonSplitError> split_json_object(
    std::string_view text, size_t max_depth = 128);

}  // namespace km::util
