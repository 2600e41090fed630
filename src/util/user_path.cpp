#include "util/user_path.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>

#include "util/device.h"

namespace km::util {

Result<void> validate_user_path(std::string_view path,
                                std::initializer_list<std::string_view> allowed) {
  if (!path.starts_with('/')) {
    return fail_other(fmt::format("絶対パスを指定してください: {}", path));
  }
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  // A name that only starts with a dot (".json") has no extension.
  if (dot != std::string_view::npos && dot != 0) {
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (is_valid_utf8(extension)) {
      for (auto candidate : allowed) {
        if (candidate == extension) return {};
      }
    }
  }
  return fail_other(
      fmt::format("許可されていないファイル形式です（許可: {}）: {}", fmt::join(allowed, ", "), path));
}

}  // namespace km::util
