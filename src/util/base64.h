// Standard Base64 (RFC 4648: "+", "/" and "=" padding).
#pragma once

#include <span>
#include <string>

namespace km::util {

std::string base64_encode(std::span<const unsigned char> bytes);

}  // namespace km::util
