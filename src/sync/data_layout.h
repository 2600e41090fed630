// The layout of an event's stored data value in an export: the value as nlohmann's dump with an
// indent of 2 prints it, each line after the first pushed in to the nesting of an event's
// members. Peers and stored files rely on these exact bytes.
//
// Stored values are nearly always the compact text that dump() itself wrote; those are laid out
// in one pass over the bytes. Any other text goes through a full parse and dump, so both give the
// same bytes for the same value.
#pragma once

#include <string>
#include <string_view>

#include "util/app_error.h"

namespace km::sync {

// Appends the laid-out value to out and returns true when stored is in the exact compact form
// dump() prints (no whitespace, object keys strictly ascending, only the escapes dump() writes,
// numbers as it prints them, valid UTF-8); otherwise returns false and leaves out as it was.
bool lay_out_compact_data(std::string_view stored, std::string& out);

// The laid-out value by a full parse and dump; a serialization error when stored is not JSON.
Result<std::string> lay_out_parsed_data(std::string_view stored);

}  // namespace km::sync
