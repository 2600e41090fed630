// The UI language: nine languages in a fixed order, which is also the order of every
// nine-language text table of the program.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace km::util {

enum class Lang { Ja, En, Zh, Ko, Fr, It, De, Es, Pt };

inline constexpr size_t kLangCount = 9;
inline constexpr std::array<Lang, kLangCount> kAllLangs = {
    Lang::Ja, Lang::En, Lang::Zh, Lang::Ko, Lang::Fr, Lang::It, Lang::De, Lang::Es, Lang::Pt};

// The two-letter lower-case code ("ja", "en", ...).
std::string_view lang_code(Lang lang);

// A code read ASCII case-insensitively; anything else reads as English.
Lang lang_from_code(std::string_view code);

// The code is exactly one of the nine, byte for byte.
bool language_allowed(std::string_view code);

// A nine-language text table indexed by Lang.
using LangTexts = std::array<std::string_view, kLangCount>;
inline std::string_view text_for(const LangTexts& texts, Lang lang) {
  return texts[static_cast<size_t>(lang)];
}

// The language of the user's first preferred name: its part before "-", "_", "." or "@", when
// that is one of the eight languages other than Japanese; Japanese otherwise.
Lang os_language_from_names(std::span<const std::string> preferred);

// The system's preferred UI languages: LANGUAGE (a colon list), then LC_ALL, LC_MESSAGES, LANG.
std::vector<std::string> preferred_ui_languages();

Lang detect_os_language();

}  // namespace km::util
