// The "about" block of the settings page: the product's name and version and the two outside
// addresses it links to. Fixed texts of the build; the members keep their order on the wire.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace km::app {

inline constexpr std::string_view kDonationUrl = "https://ko-fi.com/kestrowmark";
inline constexpr std::string_view kChangelogUrl =
    "https://github.com/kestrowmark/kestrowmark/releases";

// {"name":"Kestrowmark","version":"1.0.2"}
nlohmann::ordered_json get_app_info();

// {"kofiUrl":...,"changelogUrl":...}
nlohmann::ordered_json get_external_links();

}  // namespace km::app
