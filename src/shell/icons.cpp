#include "shell/icons.h"

#include <gtk/gtk.h>

#include <system_error>

namespace km::shell {
namespace {

struct Colour {
  double red, green, blue;
};

constexpr Colour from_hex(unsigned int rgb) {
  return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0};
}

// The program's own colour, for its window.
constexpr Colour kPrimary = from_hex(0x7132f5);

// The mark: a tile of the colour with rounded corners on a transparent ground, and a white "K"
// of three strokes on it.
GdkPixbuf* draw_icon(int size, Colour colour) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  double s = size;
  double r = s * 0.2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, s - r, r, r, -G_PI / 2, 0);
  cairo_arc(cr, s - r, s - r, r, 0, G_PI / 2);
  cairo_arc(cr, r, s - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, s * 0.12);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, s * 0.32, s * 0.25);
  cairo_line_to(cr, s * 0.32, s * 0.75);
  cairo_move_to(cr, s * 0.68, s * 0.25);
  cairo_line_to(cr, s * 0.36, s * 0.52);
  cairo_line_to(cr, s * 0.68, s * 0.75);
  cairo_stroke(cr);
  cairo_destroy(cr);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return pixbuf;
}

}  // namespace

GdkPixbuf* draw_tray_icon(int size, bool recording) {
  return draw_icon(size, from_hex(recording ? kTrayRecordingColour : kTrayIdleColour));
}

std::optional<std::filesystem::path> write_tray_icons() {
  std::filesystem::path dir =
      std::filesystem::path(g_get_user_cache_dir()) / "com.kestrowmark.app" / "icons";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::nullopt;
  for (bool recording : {false, true}) {
    GdkPixbuf* pixbuf = draw_tray_icon(64, recording);
    if (pixbuf == nullptr) return std::nullopt;
    std::filesystem::path file =
        dir / (std::string(recording ? kTrayRecordingIcon : kTrayIdleIcon) + ".png");
    bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    if (!saved) return std::nullopt;
  }
  return dir;
}

void set_window_icon(GtkWindow* window) {
  if (window == nullptr) return;
  if (GdkPixbuf* pixbuf = draw_icon(32, kPrimary)) {
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }
}

}  // namespace km::shell
