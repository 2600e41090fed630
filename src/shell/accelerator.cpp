#include "shell/accelerator.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

namespace km::shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return out;
}

std::optional<std::string_view> modifier(std::string_view name) {
  struct Entry {
    std::string_view name;
    std::string_view accel;
  };
  static constexpr Entry kModifiers[] = {
      {"control", "<Control>"},
      {"ctrl", "<Control>"},
      {"commandorcontrol", "<Control>"},
      {"commandorctrl", "<Control>"},
      {"cmdorctrl", "<Control>"},
      {"cmdorcontrol", "<Control>"},
      {"shift", "<Shift>"},
      {"alt", "<Alt>"},
      {"option", "<Alt>"},
      {"altgr", "<Mod5>"},
      {"super", "<Super>"},
      {"meta", "<Super>"},
      {"cmd", "<Super>"},
      {"command", "<Super>"},
      {"win", "<Super>"},
  };
  std::string key = lower(name);
  for (const auto& entry : kModifiers) {
    if (entry.name == key) return entry.accel;
  }
  return std::nullopt;
}

std::optional<std::string> key_name(std::string_view name) {
  if (name.size() == 1) {
    unsigned char c = name[0];
    if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c + 32));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(name);
    struct Punct {
      char c;
      std::string_view keysym;
    };
    static constexpr Punct kPunct[] = {
        {'-', "minus"},        {'=', "equal"},      {',', "comma"},       {'.', "period"},
        {'/', "slash"},        {';', "semicolon"},  {'\'', "apostrophe"}, {'[', "bracketleft"},
        {']', "bracketright"}, {'\\', "backslash"}, {'`', "grave"},
    };
    for (const auto& p : kPunct) {
      if (p.c == name[0]) return std::string(p.keysym);
    }
    return std::nullopt;
  }
  std::string key = lower(name);
  if (key.size() >= 2 && key[0] == 'f' &&
      std::all_of(key.begin() + 1, key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Read without throwing: a number too large for an int is just no function key.
    int number = 0;
    const auto [end, error] = std::from_chars(key.data() + 1, key.data() + key.size(), number);
    if (error == std::errc() && end == key.data() + key.size() && number >= 1 && number <= 24 &&
        key[1] != '0') {
      return fmt::format("F{}", number);
    }
    return std::nullopt;
  }
  struct Named {
    std::string_view name;
    std::string_view keysym;
  };
  static constexpr Named kNamed[] = {
      {"space", "space"},
      {"enter", "Return"},
      {"return", "Return"},
      {"tab", "Tab"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"del", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"arrowup", "Up"},
      {"arrowdown", "Down"},
      {"arrowleft", "Left"},
      {"arrowright", "Right"},
      {"plus", "plus"},
      {"minus", "minus"},
      {"printscreen", "Print"},
      {"pause", "Pause"},
  };
  for (const auto& entry : kNamed) {
    if (entry.name == key) return std::string(entry.keysym);
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> to_toolkit_accelerator(std::string_view shortcut) {
  auto invalid = [&] { return fail_other(fmt::format("不正なショートカットです: {}", shortcut)); };
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t plus = shortcut.find('+', start);
    // A "+" right after a separator is the key itself ("Control++").
    if (plus == start && plus + 1 == shortcut.size() && !parts.empty()) {
      parts.push_back(shortcut.substr(plus, 1));
      break;
    }
    std::string_view part =
        shortcut.substr(start, plus == std::string_view::npos ? plus : plus - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (part.empty()) return invalid();
    parts.push_back(part);
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }

  std::string modifiers;
  std::optional<std::string> key;
  for (std::string_view part : parts) {
    if (auto mod = modifier(part)) {
      if (key) return invalid();  // modifiers come before the key
      if (modifiers.find(*mod) == std::string::npos) modifiers += *mod;
      continue;
    }
    if (key) return invalid();
    if (part == "+") {
      key = "plus";
    } else {
      key = key_name(part);
      if (!key) return invalid();
    }
  }
  if (!key) return invalid();
  // A desktop-wide grab of a key that types or moves the focus, with Shift at most, would take
  // that key from every program: Shift+S would end every capital S typed, Shift+Tab the way
  // back through a dialog. Only a function key may go without a command modifier.
  const bool function_key =
      key->size() >= 2 && (*key)[0] == 'F' && (*key)[1] >= '1' && (*key)[1] <= '9';
  const bool command_modifier = modifiers.find("<Control>") != std::string::npos ||
                                modifiers.find("<Alt>") != std::string::npos ||
                                modifiers.find("<Super>") != std::string::npos;
  if (!function_key && !command_modifier) {
    return fail_other(fmt::format(
        "ファンクションキー以外のショートカットには Control、Alt または Super が必要です: {}",
        shortcut));
  }
  return modifiers + *key;
}

}  // namespace km::shell
