// The check every user-chosen export or import path passes first.
#pragma once

#include <initializer_list>
#include <string_view>

#include "util/app_error.h"

namespace km::util {

// Absolute (starts with "/") and with an extension from the allowed list (lower-case, without
// the dot), compared case-insensitively. Looks at the text only.
Result<void> validate_user_path(std::string_view path,
                                std::initializer_list<std::string_view> allowed);

}  // namespace km::util
