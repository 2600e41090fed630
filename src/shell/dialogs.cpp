#include <gtk/gtk.h>

#include <vector>

#include "shell/platform.h"
#include "shell/save_name.h"

namespace km::shell {
namespace {

GtkMessageType message_type(platform::MessageKind kind) {
  switch (kind) {
    case platform::MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case platform::MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case platform::MessageKind::Info:
    default:
      return GTK_MESSAGE_INFO;
  }
}

const char* message_icon(platform::MessageKind kind) {
  switch (kind) {
    case platform::MessageKind::Warning:
      return "dialog-warning";
    case platform::MessageKind::Error:
      return "dialog-error";
    case platform::MessageKind::Info:
    default:
      return "dialog-information";
  }
}

// The toolkit's own words, in the user's language.
const char* toolkit_text(const char* text) { return g_dgettext("gtk30", text); }

// The toolkit's filters in the order of the options, so the chosen one can be told apart.
std::vector<GtkFileFilter*> add_filters(GtkFileChooser* chooser,
                                        const platform::FileDialogOptions& options) {
  std::vector<GtkFileFilter*> added;
  for (const auto& filter : options.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      std::string pattern = "*." + extension;
      gtk_file_filter_add_pattern(f, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, f);
    added.push_back(f);
  }
  return added;
}

// The filter the user left chosen, or the first one when the toolkit names none.
const platform::FileFilter* chosen_filter(GtkFileChooser* chooser,
                                          const std::vector<GtkFileFilter*>& added,
                                          const platform::FileDialogOptions& options) {
  if (options.filters.empty()) return nullptr;
  GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
  for (size_t i = 0; i < added.size(); ++i) {
    if (added[i] == current) return &options.filters[i];
  }
  return &options.filters.front();
}

class GtkDialogs final : public platform::Dialogs {
 public:
  explicit GtkDialogs(ParentWindow parent) : parent_(std::move(parent)) {}

  void show_message(const std::string& title, const std::string& text,
                    platform::MessageKind kind) override {
    GtkWidget* dialog = gtk_message_dialog_new(parent(), GTK_DIALOG_MODAL, message_type(kind),
                                               GTK_BUTTONS_OK, "%s", text.c_str());
    prepare(dialog, title);
    show_icon(dialog, kind);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }

  bool ask(const std::string& title, const std::string& text, platform::MessageKind kind,
           platform::QuestionButtons buttons, const std::string& ok_label,
           const std::string& cancel_label) override {
    GtkWidget* dialog = gtk_message_dialog_new(parent(), GTK_DIALOG_MODAL, message_type(kind),
                                               GTK_BUTTONS_NONE, "%s", text.c_str());
    prepare(dialog, title);
    show_icon(dialog, kind);
    const bool yes_no = buttons == platform::QuestionButtons::YesNo;
    // The toolkit's labels carry their access keys (Alt+Y, Alt+N); given labels replace them.
    const char* refuse =
        cancel_label.empty() ? toolkit_text(yes_no ? "_No" : "_Cancel") : cancel_label.c_str();
    const char* accept =
        ok_label.empty() ? toolkit_text(yes_no ? "_Yes" : "_OK") : ok_label.c_str();
    gtk_dialog_add_button(GTK_DIALOG(dialog), refuse, GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), accept, GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    bool ok = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
    gtk_widget_destroy(dialog);
    return ok;
  }

  std::optional<std::filesystem::path> open(const platform::FileDialogOptions& options) override {
    GtkFileChooserAction action =
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    return run_chooser(options, action);
  }

  std::optional<std::filesystem::path> save(const platform::FileDialogOptions& options) override {
    return run_chooser(options, GTK_FILE_CHOOSER_ACTION_SAVE);
  }

 private:
  GtkWindow* parent() const {
    GtkWindow* window = parent_ ? parent_() : nullptr;
    return window != nullptr && gtk_widget_get_visible(GTK_WIDGET(window)) ? window : nullptr;
  }

  // The message type alone draws no icon since GTK 3.12; the kind is shown as the image.
  static void show_icon(GtkWidget* dialog, platform::MessageKind kind) {
    GtkWidget* image = gtk_image_new_from_icon_name(message_icon(kind), GTK_ICON_SIZE_DIALOG);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(image);
  }

  // Whether the user lets the file be replaced, asked as the toolkit's own chooser asks.
  bool confirm_replace(const std::filesystem::path& path) {
    GtkWidget* dialog = gtk_message_dialog_new(
        parent(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
        toolkit_text("A file named “%s” already exists.  Do you want to replace it?"),
        path.filename().c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog),
        toolkit_text("The file already exists in “%s”.  Replacing it will overwrite its contents."),
        path.parent_path().filename().c_str());
    prepare(dialog, "Kestrowmark");
    gtk_dialog_add_button(GTK_DIALOG(dialog), toolkit_text("_Cancel"), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), toolkit_text("_Replace"), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    bool replace = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
    gtk_widget_destroy(dialog);
    return replace;
  }

  static void prepare(GtkWidget* dialog, const std::string& title) {
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // Lets tests and window managers tell the program's dialogs from its main window.
    gtk_window_set_role(GTK_WINDOW(dialog), "kestrowmark-dialog");
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  }

  std::optional<std::filesystem::path> run_chooser(const platform::FileDialogOptions& options,
                                                   GtkFileChooserAction action) {
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(),
                                    parent(), action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    const auto filters = add_filters(chooser, options);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    }
    if (!options.default_path.empty()) {
      std::filesystem::path path(options.default_path);
      if (path.is_absolute() && path.has_parent_path()) {
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      }
      if (action == GTK_FILE_CHOOSER_ACTION_SAVE && path.has_filename()) {
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
      }
    }
    std::optional<std::filesystem::path> chosen;
    while (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
      gchar* file = gtk_file_chooser_get_filename(chooser);
      if (file == nullptr) break;
      std::filesystem::path typed(file);
      g_free(file);
      if (action != GTK_FILE_CHOOSER_ACTION_SAVE) {
        chosen = typed;
        break;
      }
      // The chooser asked about replacing only the name as typed; the extended name is another
      // file, so an existing one is asked about here. Declined, the chooser opens again on it.
      std::filesystem::path extended =
          with_filter_extension(typed, chosen_filter(chooser, filters, options));
      std::error_code error;
      if (extended == typed || !std::filesystem::exists(extended, error) ||
          confirm_replace(extended)) {
        chosen = extended;
        break;
      }
      gtk_file_chooser_set_current_folder(chooser, extended.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, extended.filename().c_str());
    }
    g_object_unref(native);
    return chosen;
  }

  ParentWindow parent_;
};

}  // namespace

std::unique_ptr<platform::Dialogs> make_gtk_dialogs(ParentWindow parent) {
  return std::make_unique<GtkDialogs>(std::move(parent));
}

}  // namespace km::shell
