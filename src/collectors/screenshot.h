// Screenshots as lossless WebP files in the data folder: "screenshots/<logical date>/<capture
// ms>.webp" for the active window, "<capture ms>_mon<i>.webp" per monitor. A name that is
// already taken (a restart within the same second) gets "-1", "-2", ... before the extension:
// an existing image, which a row may name, is never replaced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen_capture.h"

namespace km::collectors {

// One written image; the fields of its screenshots row.
struct CapturedScreenshot {
  std::optional<int64_t> monitor;  // the monitor's index, none for the active window
  std::string path;                // relative to the data folder, forward slashes
  std::string scope;               // "active_window" or "all_monitors"
  std::optional<std::string> app;
  std::optional<std::string> title;
  int64_t captured_at = 0;  // Unix milliseconds
  bool operator==(const CapturedScreenshot&) const = default;
};

// Captures the focused window, or every monitor, and writes the images; one entry per file
// written, in order. Never fails: problems are logged and give fewer entries.
//
// `checked_window` is the handle of the window the caller checked (privacy, exclusions): it must
// have the focus before and after the capture, or nothing is kept, so that no image shows a
// window that was not checked. 0 (unknown) takes whichever window has the focus. `unchanged`,
// when given, is asked after each picture whether the window is still as it was checked (in
// front, with its title and so its page) in place of the focus test: an image taken after it
// changed is not kept, so that no row names a picture by the title of what was shown before it.
std::vector<CapturedScreenshot> capture_screenshots(
    platform::ScreenCapture& capture, const std::filesystem::path& data_dir,
    std::string_view logical_date, int64_t captured_at_ms, bool all_monitors,
    const std::optional<std::string>& app, const std::optional<std::string>& title,
    uint64_t checked_window = 0, const std::function<bool()>& unchanged = {});

// Writes the image as lossless WebP at `wanted`, or beside it with a suffix when that name is
// taken; returns the path written, none on failure (logged; nothing is left behind).
std::optional<std::filesystem::path> save_webp(const std::filesystem::path& wanted,
                                               const platform::RgbaImage& image);

// The first window of the list that reports focus; a window whose query fails is passed over.
std::optional<uint64_t> find_focused_window(platform::ScreenCapture& capture,
                                            const std::vector<uint64_t>& windows);

}  // namespace km::collectors
