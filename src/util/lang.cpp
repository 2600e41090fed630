#include "util/lang.h"

#include <cstdlib>

namespace km::util {
namespace {

constexpr std::array<std::string_view, kLangCount> kCodes = {"ja", "en", "zh", "ko", "fr",
                                                             "it", "de", "es", "pt"};

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

std::string_view lang_code(Lang lang) { return kCodes[static_cast<size_t>(lang)]; }

Lang lang_from_code(std::string_view code) {
  const std::string lower = ascii_lower(code);
  for (Lang lang : kAllLangs) {
    if (lang_code(lang) == lower) return lang;
  }
  return Lang::En;
}

bool language_allowed(std::string_view code) {
  for (auto known : kCodes) {
    if (known == code) return true;
  }
  return false;
}

Lang os_language_from_names(std::span<const std::string> preferred) {
  if (preferred.empty()) return Lang::Ja;
  std::string_view first = preferred.front();
  first = first.substr(0, first.find_first_of("-_.@"));
  const std::string lower = ascii_lower(first);
  for (Lang lang : kAllLangs) {
    if (lang != Lang::Ja && lang_code(lang) == lower) return lang;
  }
  return Lang::Ja;
}

std::vector<std::string> preferred_ui_languages() {
  std::vector<std::string> names;
  auto add = [&](std::string_view name) {
    // "C" and "POSIX" name no language.
    if (!name.empty() && name != "C" && name != "POSIX" && !name.starts_with("C.")) {
      names.emplace_back(name);
    }
  };
  if (const char* language = std::getenv("LANGUAGE")) {
    std::string_view list = language;
    while (!list.empty()) {
      const size_t colon = list.find(':');
      add(list.substr(0, colon));
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(variable)) add(value);
  }
  return names;
}

Lang detect_os_language() { return os_language_from_names(preferred_ui_languages()); }

}  // namespace km::util
