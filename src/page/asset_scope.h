// The asset scope of the page: files it may load through the asset scheme. Only files whose
// canonical path lies inside the screenshots folder of the data folder are served; everything
// else of the data folder (the database above all) stays out of the page's reach. Of those,
// only the images the program writes there (".webp") up to kScreenshotMaxBytes are served, and
// they are opened without waiting and streamed, never read whole.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/app_error.h"
#include "util/user_file.h"

namespace km::page {

// The text an out-of-scope request is refused with, the requested path after it.
inline constexpr std::string_view kAssetScopeRefusal =
    "asset protocol not configured to allow the path: ";

// "%XX" sequences decoded; none for a malformed sequence or an encoded NUL byte.
std::optional<std::string> percent_decode(std::string_view text);

// Far above any screenshot the program writes.
inline constexpr uint64_t kScreenshotMaxBytes = 64 * 1024 * 1024;

enum class AssetRefusal { OutOfScope, NotFound, TooLarge };

struct AssetScopeError {
  AssetRefusal kind;
  std::string message;
};

// The file to serve for the requested (decoded) path, which must be absolute, free of ".."
// parts and control characters, and resolve (symbolic links followed) to a regular ".webp" file
// strictly inside the screenshots folder.
std::expected<std::filesystem::path, AssetScopeError> resolve_screenshot_asset(
    const std::filesystem::path& screenshots_dir, std::string_view requested);

// resolve_screenshot_asset, then the file opened for streaming: a file that is no longer a
// regular one is NotFound, one above kScreenshotMaxBytes TooLarge.
std::expected<util::UserFile, AssetScopeError> open_screenshot_asset(
    const std::filesystem::path& screenshots_dir, std::string_view requested);

}  // namespace km::page
