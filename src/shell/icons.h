// The program's images, drawn in code: a square in the primary colour with a white mark; the
// recording variant carries a green dot.
#pragma once

#include <filesystem>
#include <optional>

typedef struct _GtkWindow GtkWindow;

namespace km::shell {

inline constexpr const char* kTrayIdleIcon = "kestrowmark-idle";
inline constexpr const char* kTrayRecordingIcon = "kestrowmark-recording";

// Writes the two tray images as PNG files into the user's cache; the folder, or none.
std::optional<std::filesystem::path> write_tray_icons();

void set_window_icon(GtkWindow* window);

}  // namespace km::shell
