// The program's images, drawn in code: the mark, a rounded tile with a white "K". The window's is
// in the program's own colour; the tray's shows recording at a glance: grey while idle, green
// while recording.
#pragma once

#include <filesystem>
#include <optional>

typedef struct _GtkWindow GtkWindow;
typedef struct _GdkPixbuf GdkPixbuf;

namespace km::shell {

inline constexpr const char* kTrayIdleIcon = "kestrowmark-idle";
inline constexpr const char* kTrayRecordingIcon = "kestrowmark-recording";
inline constexpr unsigned int kTrayIdleColour = 0x9AA0AA;
inline constexpr unsigned int kTrayRecordingColour = 0x10B981;

// The tray's image of the state, size by size pixels; owned by the caller (none when it cannot be
// drawn).
GdkPixbuf* draw_tray_icon(int size, bool recording);

// Writes the two tray images as PNG files into the user's cache; the folder, or none.
std::optional<std::filesystem::path> write_tray_icons();

void set_window_icon(GtkWindow* window);

}  // namespace km::shell
