// Judges of a complete model answer: each accepts the text or rejects it with a reason. They
// never change the text; callers parse an accepted answer themselves.
//
// Lengths are counted in Unicode scalar values and white space is the Unicode White_Space set.
// Pure functions; callable from any thread.
#pragma once

#include <expected>
#include <string_view>

#include "llm/error.h"

namespace km::llm {

using Validation = std::expected<void, ValidationError>;
using Validator = Validation (*)(std::string_view text);

// At least 100 characters, a heading line of two or more number signs with text, and at least
// one letter or digit of any script.
Validation validate_report_markdown(std::string_view text);

// At least 5 characters once white space is trimmed from both ends.
Validation validate_vision_note(std::string_view text);

// A JSON array can be cut out of the text (code fences removed) and parsed.
Validation extract_json_array(std::string_view text);

// For the model check, which takes whatever the model says.
Validation accept_any_answer(std::string_view text);

}  // namespace km::llm
