// Whether a path names a regular file now; any error reading it (a missing folder, no
// permission) counts as no file, since callers only choose among candidates or report a miss.
#pragma once

#include <filesystem>
#include <system_error>

namespace km::util {

inline bool is_existing_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace km::util
