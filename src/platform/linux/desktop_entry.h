// Desktop entries: how the program registers its URL scheme (an application entry with the
// scheme handler's MIME type) and its start at login (an XDG autostart entry).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/app_error.h"

namespace km::platform::xdg {

inline constexpr std::string_view kUrlScheme = "kestrowmark";
inline constexpr std::string_view kDesktopFileName = "com.kestrowmark.app.desktop";

// One Exec argument quoted by the Desktop Entry rules: inside double quotes, '"', '`', '$' and
// '\' are escaped with a backslash, then the value's own escaping doubles every backslash, and
// '%' is written "%%". Control characters cannot be written in an Exec line and are refused.
Result<std::string> desktop_exec_argument(std::string_view argument);

// The application entry that makes the desktop hand "kestrowmark:" links to the program.
Result<std::string> url_handler_entry(const std::filesystem::path& program);

// The autostart entry that starts the program without arguments at login.
Result<std::string> autostart_entry(const std::filesystem::path& program);

// Writes the text atomically: a ".tmp" file beside it, flushed, then renamed over it.
Result<void> write_file_atomically(const std::filesystem::path& file, std::string_view text);

}  // namespace km::platform::xdg
