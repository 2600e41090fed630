#include "util/user_path.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <climits>
#include <string>

#include "util/device.h"
#include "util/shown_text.h"

namespace km::util {
namespace {

#if defined(PATH_MAX) && defined(NAME_MAX)
static_assert(kMaxPathBytes + 1 == PATH_MAX && kMaxNameBytes == NAME_MAX);
#endif

std::string shown_path(std::string_view path) { return shown_text(path, kShownPathChars); }

bool is_control(std::string_view text, size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x20 || byte == 0x7F) return true;
  // U+0080..U+009F are C2 80..C2 9F in UTF-8.
  return byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
}

bool path_too_long(std::string_view path) {
  if (path.size() > kMaxPathBytes) return true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end - start > kMaxNameBytes) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

Result<void> validate_path_text(std::string_view path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (is_control(path, i)) {
      return fail_other(fmt::format("パスに制御文字は使えません: {}", shown_path(path)));
    }
  }
  // The system refuses such a path only when it is finally used, which for an export or a sync
  // pass comes after all the work; refusing it here costs nothing.
  if (path_too_long(path)) {
    return fail_other(fmt::format("パスが長すぎます（上限 {} バイト、各部分 {} バイト）: {}",
                                  kMaxPathBytes, kMaxNameBytes, shown_path(path)));
  }
  return {};
}

Result<void> validate_user_folder(std::string_view path) {
  if (auto text = validate_path_text(path); !text) return text;
  if (!path.starts_with('/')) {
    return fail_other(fmt::format("絶対パスを指定してください: {}", shown_path(path)));
  }
  return {};
}

Result<void> validate_user_path(std::string_view path,
                                std::initializer_list<std::string_view> allowed) {
  if (auto folder = validate_user_folder(path); !folder) return folder;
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
  return fail_other(fmt::format("許可されていないファイル形式です（許可: {}）: {}",
                                fmt::join(allowed, ", "), shown_path(path)));
}

}  // namespace km::util
