#include "shell/icons.h"

#include <gtk/gtk.h>

#include <system_error>

namespace km::shell {
namespace {

GdkPixbuf* draw_icon(int size, bool recording) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  double s = size;
  // The tile: #7132f5 with rounded corners.
  double r = s * 0.2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, s - r, r, r, -G_PI / 2, 0);
  cairo_arc(cr, s - r, s - r, r, 0, G_PI / 2);
  cairo_arc(cr, r, s - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0x71 / 255.0, 0x32 / 255.0, 0xf5 / 255.0);
  cairo_fill(cr);
  // The mark: a white "K" of three strokes.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, s * 0.12);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, s * 0.32, s * 0.25);
  cairo_line_to(cr, s * 0.32, s * 0.75);
  cairo_move_to(cr, s * 0.68, s * 0.25);
  cairo_line_to(cr, s * 0.36, s * 0.52);
  cairo_line_to(cr, s * 0.68, s * 0.75);
  cairo_stroke(cr);
  if (recording) {
    cairo_arc(cr, s * 0.8, s * 0.2, s * 0.16, 0, 2 * G_PI);
    cairo_set_source_rgb(cr, 0x16 / 255.0, 0xa3 / 255.0, 0x4a / 255.0);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return pixbuf;
}

}  // namespace

std::optional<std::filesystem::path> write_tray_icons() {
  std::filesystem::path dir =
      std::filesystem::path(g_get_user_cache_dir()) / "com.kestrowmark.app" / "icons";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::nullopt;
  for (bool recording : {false, true}) {
    GdkPixbuf* pixbuf = draw_icon(64, recording);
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
  if (GdkPixbuf* pixbuf = draw_icon(32, false)) {
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }
}

}  // namespace km::shell
