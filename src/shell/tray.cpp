#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <map>
#include <mutex>

#include "shell/guarded.h"
#include "shell/icons.h"
#include "shell/main_thread.h"
#include "shell/platform.h"

namespace km::shell {

struct TrayBuilder::State {
  std::function<void(std::string_view id)> on_item;
  GtkWidget* menu = nullptr;
  std::vector<std::string> ids;  // owned ids the items point at
};

namespace {

void on_activate(GtkMenuItem*, gpointer data) {
  auto* pair = static_cast<std::pair<TrayBuilder::State*, std::string>*>(data);
  guarded("a tray menu item", [&] {
    if (pair->first->on_item) pair->first->on_item(pair->second);
  });
}

// From any thread; the item lives as long as the program.
void set_label_on_main(GtkMenuItem* item, std::string_view text) {
  run_on_main([item, label = std::string(text)] { gtk_menu_item_set_label(item, label.c_str()); });
}

class GtkTrayToggleItem final : public platform::TrayToggleItem {
 public:
  explicit GtkTrayToggleItem(GtkWidget* item) : item_(GTK_MENU_ITEM(g_object_ref(item))) {}
  ~GtkTrayToggleItem() override { g_object_unref(item_); }

  void set_text(std::string_view text) override { set_label_on_main(item_, text); }

 private:
  GtkMenuItem* item_;
};

class GtkTrayMenu final : public platform::TrayMenu {
 public:
  GtkTrayMenu() = default;
  GtkTrayMenu(const GtkTrayMenu&) = delete;
  GtkTrayMenu& operator=(const GtkTrayMenu&) = delete;
  ~GtkTrayMenu() override {
    for (auto& [id, item] : items_) g_object_unref(item);
  }

  // Made on the main thread, before the menu is shown.
  void add(const std::string& id, GtkWidget* item) {
    items_.emplace(id, GTK_MENU_ITEM(g_object_ref(item)));
  }

  void set_label(platform::TrayItem which, std::string_view text) override {
    auto found = items_.find(platform::tray_item_id(which));
    if (found != items_.end()) set_label_on_main(found->second, text);
  }

 private:
  std::map<std::string, GtkMenuItem*, std::less<>> items_;
};

// The image of a state: the PNG file when it was written (the indicator takes absolute paths),
// otherwise the bare name, which a host may find in its icon theme.
std::string icon_for(const std::optional<std::filesystem::path>& dir, bool recording) {
  const char* name = recording ? kTrayRecordingIcon : kTrayIdleIcon;
  if (!dir) return name;
  return (*dir / (std::string(name) + ".png")).string();
}

class IndicatorTrayIcon final : public platform::TrayIcon {
 public:
  IndicatorTrayIcon(AppIndicator* indicator, std::optional<std::filesystem::path> icon_dir)
      : indicator_(indicator), icon_dir_(std::move(icon_dir)) {}
  ~IndicatorTrayIcon() override { g_object_unref(indicator_); }

  void set_recording_image(bool recording, std::string_view description) override {
    run_on_main([indicator = indicator_, icon = icon_for(icon_dir_, recording),
                 text = std::string(description)] {
      app_indicator_set_icon_full(indicator, icon.c_str(), text.c_str());
    });
  }

  void set_tooltip(std::string_view text) override {
    // The indicator protocol has no tooltip of its own; hosts show the title instead.
    run_on_main([indicator = indicator_, title = std::string(text)] {
      app_indicator_set_title(indicator, title.c_str());
    });
  }

 private:
  AppIndicator* indicator_;
  std::optional<std::filesystem::path> icon_dir_;
};

// Puts the folder on the default icon theme's search path unless it is there already. Without a
// session bus the indicator falls back to an icon of the X tray, and its first drawing looks for
// the folder on that path: a search that does not find it reads on past the end of the list
// (a fault of the indicator library), which can crash the program. Found, it stops there.
void add_to_icon_search_path(const std::filesystem::path& dir) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (theme == nullptr) return;
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &count);
  bool found = false;
  for (gint i = 0; i < count && !found; ++i) found = g_strcmp0(paths[i], dir.c_str()) == 0;
  g_strfreev(paths);
  if (!found) gtk_icon_theme_append_search_path(theme, dir.c_str());
}

}  // namespace

TrayBuilder::TrayBuilder(std::function<void(std::string_view id)> on_item)
    : state_(std::make_shared<State>()) {
  state_->on_item = std::move(on_item);
}

Result<platform::TrayMenuParts> TrayBuilder::build_menu(const std::vector<TrayMenuEntry>& items,
                                                        std::string_view toggle_id) {
  GtkWidget* menu = gtk_menu_new();
  if (menu == nullptr) return fail_other("the tray menu cannot be built");
  std::shared_ptr<platform::TrayToggleItem> toggle;
  auto labels = std::make_shared<GtkTrayMenu>();
  for (const auto& entry : items) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
    if (item == nullptr)
      return fail_other(fmt::format("the tray item {} cannot be built", entry.id));
    labels->add(entry.id, item);
    auto* data = new std::pair<State*, std::string>(state_.get(), entry.id);
    g_signal_connect_data(
        item, "activate", G_CALLBACK(on_activate), data,
        [](gpointer p, GClosure*) { delete static_cast<std::pair<State*, std::string>*>(p); },
        GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    if (entry.id == toggle_id) toggle = std::make_shared<GtkTrayToggleItem>(item);
  }
  gtk_widget_show_all(menu);
  state_->menu = GTK_WIDGET(g_object_ref_sink(menu));
  if (!toggle) return fail_other(fmt::format("the tray menu has no item {}", toggle_id));
  return platform::TrayMenuParts{.toggle = std::move(toggle), .menu = std::move(labels)};
}

Result<std::shared_ptr<platform::TrayIcon>> TrayBuilder::build_icon(std::string_view id,
                                                                    bool recording,
                                                                    std::string_view tooltip,
                                                                    std::string_view description) {
  if (state_->menu == nullptr) return fail_other("the tray icon needs its menu first");
  std::string icon_id = fmt::format("com.kestrowmark.app.{}", id);
  auto icon_dir = write_tray_icons();
  AppIndicator* indicator =
      app_indicator_new(icon_id.c_str(), recording ? kTrayRecordingIcon : kTrayIdleIcon,
                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (indicator == nullptr) return fail_other("the tray icon cannot be built");
  // Without its image files the icon still exists, shown by the host without a picture.
  if (icon_dir) {
    add_to_icon_search_path(*icon_dir);
    app_indicator_set_icon_theme_path(indicator, icon_dir->c_str());
  }
  const std::string state(description);
  app_indicator_set_icon_full(indicator, recording ? kTrayRecordingIcon : kTrayIdleIcon,
                              state.c_str());
  std::string title(tooltip);
  app_indicator_set_title(indicator, title.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(state_->menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::shared_ptr<platform::TrayIcon>(
      std::make_shared<IndicatorTrayIcon>(indicator, icon_dir));
}

}  // namespace km::shell
