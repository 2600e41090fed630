// Decoders of the command arguments, one per kind. Each takes the payload member of the
// argument's key (null pointer: the member is absent) and gives the value or the message that
// says why it was refused (the kind found and the kind expected, or the missing key).
//
// Required kinds refuse an absent member and JSON null; optional kinds read both as none.
// Pure functions; callable from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km::ipc {

// Payloads keep their members in text order, as the record readers expect.
using Json = nlohmann::ordered_json;

template <class T>
using Decoded = std::expected<T, std::string>;

// "a string", "an integer", "a number with a fraction or exponent", ...: how a refusal names
// what it found.
std::string json_kind_name(const Json& value);

// The message for an absent required member.
std::string missing_key_message(std::string_view key);

Decoded<std::string> decode_text(const Json* value, std::string_view key);
// A JSON number without fraction or exponent within the signed 64-bit range (3.0 and 1e3 are
// refused, as are numbers above 9223372036854775807).
Decoded<int64_t> decode_integer(const Json* value, std::string_view key);
// Only true and false (not 0 or 1).
Decoded<bool> decode_bool(const Json* value, std::string_view key);
Decoded<std::vector<std::string>> decode_text_list(const Json* value, std::string_view key);

Decoded<std::optional<std::string>> decode_optional_text(const Json* value, std::string_view key);
Decoded<std::optional<int64_t>> decode_optional_integer(const Json* value, std::string_view key);
Decoded<std::optional<bool>> decode_optional_bool(const Json* value, std::string_view key);
Decoded<std::optional<std::vector<std::string>>> decode_optional_text_list(const Json* value,
                                                                           std::string_view key);

}  // namespace km::ipc
