#include "page/asset_scope.h"

#include <system_error>

#include "util/shown_text.h"
#include "util/user_path.h"

namespace km::page {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_strictly_inside(const std::filesystem::path& dir, const std::filesystem::path& file) {
  auto d = dir.begin();
  auto f = file.begin();
  for (; d != dir.end(); ++d, ++f) {
    if (d->empty()) continue;  // a trailing separator of the folder
    if (f == file.end() || *d != *f) return false;
  }
  return f != file.end();
}

std::string shown(std::string_view requested) { return util::shown_text(requested, 1024); }

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex_value(text[i + 1]);
    int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    char decoded = static_cast<char>(high * 16 + low);
    if (decoded == '\0') return std::nullopt;
    out += decoded;
    i += 2;
  }
  return out;
}

std::expected<std::filesystem::path, AssetScopeError> resolve_screenshot_asset(
    const std::filesystem::path& screenshots_dir, std::string_view requested) {
  auto refuse = [&] {
    return std::unexpected(AssetScopeError{AssetRefusal::OutOfScope,
                                           std::string(kAssetScopeRefusal) + shown(requested)});
  };
  std::filesystem::path path(requested);
  if (!util::validate_user_folder(requested)) return refuse();
  for (const auto& part : path) {
    if (part == "..") return refuse();
  }

  std::error_code ec;
  std::filesystem::path root = std::filesystem::canonical(screenshots_dir, ec);
  if (ec) return refuse();
  // Judged lexically first, so a path elsewhere is refused whether or not it exists.
  if (!is_strictly_inside(root, path.lexically_normal()) &&
      !is_strictly_inside(screenshots_dir.lexically_normal(), path.lexically_normal())) {
    return refuse();
  }
  std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec) {
    return std::unexpected(
        AssetScopeError{AssetRefusal::NotFound, "asset not found: " + shown(requested)});
  }
  if (!is_strictly_inside(root, real)) return refuse();
  if (!std::filesystem::is_regular_file(real, ec)) {
    return std::unexpected(
        AssetScopeError{AssetRefusal::NotFound, "asset not found: " + shown(requested)});
  }
  // Only the images the program writes there; whatever else lies in the folder stays private.
  if (real.extension() != ".webp") return refuse();
  return real;
}

std::expected<util::UserFile, AssetScopeError> open_screenshot_asset(
    const std::filesystem::path& screenshots_dir, std::string_view requested) {
  auto real = resolve_screenshot_asset(screenshots_dir, requested);
  if (!real) return std::unexpected(std::move(real.error()));
  auto file = util::open_user_file(real->string(), kScreenshotMaxBytes);
  if (!file) {
    // Only the size is worth telling apart: a file that is gone or changed kind is not found.
    std::error_code ec;
    const bool too_large = std::filesystem::is_regular_file(*real, ec) &&
                           std::filesystem::file_size(*real, ec) > kScreenshotMaxBytes && !ec;
    return std::unexpected(AssetScopeError{
        too_large ? AssetRefusal::TooLarge : AssetRefusal::NotFound,
        (too_large ? "asset too large: " : "asset not found: ") + shown(requested)});
  }
  return std::move(*file);
}

}  // namespace km::page
