#include <fmt/format.h>
#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <mutex>
#include <system_error>

#include "page/capability.h"
#include "platform/linux/desktop_entry.h"
#include "shell/page_process.h"
#include "shell/platform.h"

namespace km::shell {
namespace {

std::string take_error(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

class GtkClipboardText final : public platform::Clipboard {
 public:
  Result<void> write_text(std::string_view text) override {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (clipboard == nullptr) return fail_other("clipboard unavailable");
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    // Hands the text to a clipboard manager, so it outlives the program.
    gtk_clipboard_store(clipboard);
    return {};
  }
};

class GioUrlOpener final : public platform::UrlOpener {
 public:
  Result<void> open_url(std::string_view url) override {
    if (!page::opener_url_allowed(url)) {
      return fail_other(fmt::format("the address is not allowed by the opener's scope: {}", url));
    }
    std::string address(url);
    GError* error = nullptr;
    // The desktop's handler for the scheme; no shell is involved.
    GAppLaunchContext* context = new_outside_launch_context();
    const bool launched = g_app_info_launch_default_for_uri(address.c_str(), context, &error);
    g_object_unref(context);
    if (!launched) return fail_other(take_error(error));
    return {};
  }
};

std::filesystem::path autostart_file() {
  return std::filesystem::path(g_get_user_config_dir()) / "autostart" /
         std::string(platform::xdg::kDesktopFileName);
}

class XdgAutostart final : public platform::Autostart {
 public:
  explicit XdgAutostart(std::filesystem::path program) : program_(std::move(program)) {}

  Result<void> enable() override {
    auto text = platform::xdg::autostart_entry(program_);
    if (!text) return fail(text.error());
    return platform::xdg::write_file_atomically(autostart_file(), *text);
  }

  Result<void> disable() override {
    std::error_code ec;
    std::filesystem::remove(autostart_file(), ec);
    if (ec) return fail_other(fmt::format("{}: {}", autostart_file().string(), ec.message()));
    return {};
  }

  Result<bool> is_enabled() override {
    std::error_code ec;
    bool exists = std::filesystem::is_regular_file(autostart_file(), ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      return fail_other(fmt::format("{}: {}", autostart_file().string(), ec.message()));
    }
    if (!exists) return false;
    // An entry switched off by the desktop's own settings does not start the program.
    GKeyFile* key_file = g_key_file_new();
    bool enabled = true;
    if (g_key_file_load_from_file(key_file, autostart_file().c_str(), G_KEY_FILE_NONE, nullptr)) {
      if (g_key_file_get_boolean(key_file, "Desktop Entry", "Hidden", nullptr)) enabled = false;
      GError* error = nullptr;
      gboolean gnome =
          g_key_file_get_boolean(key_file, "Desktop Entry", "X-GNOME-Autostart-enabled", &error);
      if (error == nullptr && !gnome) enabled = false;
      g_clear_error(&error);
    }
    g_key_file_free(key_file);
    return enabled;
  }

 private:
  std::filesystem::path program_;
};

}  // namespace

std::unique_ptr<platform::Clipboard> make_gtk_clipboard() {
  return std::make_unique<GtkClipboardText>();
}

std::unique_ptr<platform::UrlOpener> make_gio_url_opener() {
  return std::make_unique<GioUrlOpener>();
}

std::unique_ptr<platform::Autostart> make_xdg_autostart(std::filesystem::path program) {
  return std::make_unique<XdgAutostart>(std::move(program));
}

Result<void> register_url_scheme(const std::filesystem::path& program) {
  auto text = platform::xdg::url_handler_entry(program);
  if (!text) return fail(text.error());
  std::filesystem::path file = std::filesystem::path(g_get_user_data_dir()) / "applications" /
                               std::string(platform::xdg::kDesktopFileName);
  if (auto written = platform::xdg::write_file_atomically(file, *text); !written) return written;
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
  if (info == nullptr)
    return fail_other(fmt::format("{}: unreadable desktop entry", file.string()));
  GError* error = nullptr;
  std::string type = fmt::format("x-scheme-handler/{}", platform::xdg::kUrlScheme);
  bool ok = g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), &error);
  g_object_unref(info);
  if (!ok) return fail_other(take_error(error));
  return {};
}

std::filesystem::path current_program() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

}  // namespace km::shell
