// The one check every path the user or the page hands in passes first: export and import
// targets, the sync folder, asset requests. A refusal names the path (a short, escaped form of
// it) and touches nothing on disk.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "util/app_error.h"

namespace km::util {

// The longest path the system takes (PATH_MAX less its terminating NUL) and the longest name of
// one component (NAME_MAX), in bytes.
inline constexpr size_t kMaxPathBytes = 4095;
inline constexpr size_t kMaxNameBytes = 255;

// Refuses a path holding NUL or another control character (C0, DEL, C1): the system would cut
// the path at a NUL, so the file used would not be the one that was checked. Refuses a path
// longer than kMaxPathBytes or with a component longer than kMaxNameBytes, which the system
// would refuse with "File name too long" only once it is used.
Result<void> validate_path_text(std::string_view path);

// validate_path_text, then absolute (starts with "/"). For folders.
Result<void> validate_user_folder(std::string_view path);

// validate_user_folder, then an extension from the allowed list (lower-case, without the dot),
// compared case-insensitively. Looks at the text only.
Result<void> validate_user_path(std::string_view path,
                                std::initializer_list<std::string_view> allowed);

}  // namespace km::util
