#include "commands/desktop.h"

#include <fmt/format.h>

#include "page/capability.h"
#include "util/user_path.h"

namespace km::commands {
namespace {

using nlohmann::json;

std::string_view short_name(std::string_view name) { return name.substr(name.find('|') + 1); }

std::unexpected<std::string> invalid_arg(std::string_view name, std::string_view key,
                                         std::string_view why) {
  return std::unexpected(
      fmt::format("invalid args `{}` for command `{}`: {}", key, short_name(name), why));
}

// An optional text argument: absent or null reads as empty.
std::expected<std::string, std::string> optional_text(std::string_view name, const json& object,
                                                      std::string_view key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::string();
  if (!found->is_string()) return invalid_arg(name, key, "expected a string");
  return found->get<std::string>();
}

std::expected<platform::FileDialogOptions, std::string> decode_file_options(std::string_view name,
                                                                            const json& args) {
  platform::FileDialogOptions options;
  auto found = args.find("options");
  if (found == args.end() || found->is_null()) return options;
  if (!found->is_object()) return invalid_arg(name, "options", "expected an object");
  const json& o = *found;
  auto title = optional_text(name, o, "title");
  if (!title) return std::unexpected(title.error());
  options.title = *title;
  auto default_path = optional_text(name, o, "defaultPath");
  if (!default_path) return std::unexpected(default_path.error());
  if (auto text = util::validate_path_text(*default_path); !text) {
    return invalid_arg(name, "options.defaultPath", text.error().detail);
  }
  options.default_path = *default_path;
  if (auto dir = o.find("directory"); dir != o.end() && !dir->is_null()) {
    if (!dir->is_boolean()) return invalid_arg(name, "options.directory", "expected a boolean");
    options.directory = dir->get<bool>();
  }
  if (auto filters = o.find("filters"); filters != o.end() && !filters->is_null()) {
    if (!filters->is_array()) return invalid_arg(name, "options.filters", "expected a list");
    for (const json& f : *filters) {
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string() ||
          !f.contains("extensions") || !f["extensions"].is_array()) {
        return invalid_arg(name, "options.filters", "expected {name, extensions}");
      }
      platform::FileFilter filter{f["name"].get<std::string>(), {}};
      for (const json& extension : f["extensions"]) {
        if (!extension.is_string()) {
          return invalid_arg(name, "options.filters", "an extension must be a string");
        }
        filter.extensions.push_back(extension.get<std::string>());
      }
      options.filters.push_back(std::move(filter));
    }
  }
  return options;
}

platform::MessageKind message_kind(std::string_view kind) {
  if (kind == "warning") return platform::MessageKind::Warning;
  if (kind == "error") return platform::MessageKind::Error;
  return platform::MessageKind::Info;
}

json path_or_null(const std::optional<std::filesystem::path>& path) {
  return path ? json(path->string()) : json(nullptr);
}

}  // namespace

std::optional<CommandResult> run_shell_command(std::string_view name, const json& args,
                                               const ShellFacilities& facilities) {
  auto unavailable = [&]() -> CommandResult {
    return std::unexpected(fmt::format("Command {} not found", name));
  };

  if (name == "plugin:dialog|open" || name == "plugin:dialog|save") {
    if (facilities.dialogs == nullptr) return unavailable();
    auto options = decode_file_options(name, args);
    if (!options) return std::unexpected(options.error());
    bool open = name == "plugin:dialog|open";
    return path_or_null(open ? facilities.dialogs->open(*options)
                             : facilities.dialogs->save(*options));
  }
  if (name == "plugin:dialog|message") {
    if (facilities.dialogs == nullptr) return unavailable();
    auto found = args.find("message");
    if (found == args.end() || !found->is_string()) {
      return invalid_arg(name, "message", "expected a string");
    }
    std::string message = found->get<std::string>();
    auto title = optional_text(name, args, "title");
    auto kind = optional_text(name, args, "kind");
    auto ok = optional_text(name, args, "okLabel");
    auto cancel = optional_text(name, args, "cancelLabel");
    auto buttons = optional_text(name, args, "buttons");
    for (const auto* part : {&title, &kind, &ok, &cancel, &buttons}) {
      if (!*part) return std::unexpected(part->error());
    }
    std::string shown_title = title->empty() ? "Kestrowmark" : *title;
    if (*buttons == "OkCancel" || *buttons == "YesNo") {
      auto pair = *buttons == "YesNo" ? platform::QuestionButtons::YesNo
                                      : platform::QuestionButtons::OkCancel;
      return facilities.dialogs->ask(shown_title, message, message_kind(*kind), pair, *ok, *cancel);
    }
    facilities.dialogs->show_message(shown_title, message, message_kind(*kind));
    return true;
  }
  if (name == "plugin:clipboard-manager|write_text") {
    if (facilities.clipboard == nullptr) return unavailable();
    auto found = args.find("text");
    if (found == args.end() || !found->is_string()) {
      return invalid_arg(name, "text", "expected a string");
    }
    auto written = facilities.clipboard->write_text(found->get<std::string>());
    if (!written) return std::unexpected(app_error_message(written.error()));
    return nullptr;
  }
  if (name == "plugin:opener|open_url") {
    if (facilities.opener == nullptr) return unavailable();
    auto found = args.find("url");
    if (found == args.end() || !found->is_string()) {
      return invalid_arg(name, "url", "expected a string");
    }
    std::string url = found->get<std::string>();
    if (!page::opener_url_allowed(url)) {
      return std::unexpected(fmt::format("Not allowed to open url {}", url));
    }
    auto opened = facilities.opener->open_url(url);
    if (!opened) return std::unexpected(app_error_message(opened.error()));
    return nullptr;
  }
  return std::nullopt;
}

}  // namespace km::commands
