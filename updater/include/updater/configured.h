// Whether this build carries a usable update feed: the "updater" entry of the application
// configuration's plug-in section must name feed endpoints and a public key, none of them a
// build placeholder. The test only looks at the configuration; it neither parses the addresses
// nor checks the key's form.
//
// Pure functions; callable from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace km::updater {

// A text that begins with "__PLACEHOLDER_" and ends with "__", byte for byte: what the build
// leaves where a real value must be filled in.
bool is_build_placeholder(std::string_view text);

// The "updater" value is an object whose "endpoints" is a non-empty array of texts, none a
// placeholder, and whose "pubkey" is a non-empty text that is not a placeholder. Null (no entry)
// is not complete.
bool updater_config_complete(const nlohmann::ordered_json* updater);

// updater_config_complete of the "updater" entry of a plug-in section (an object mapping plug-in
// names to their values); false when the section has no such entry.
bool updater_configured(const nlohmann::ordered_json& plugin_section);

}  // namespace km::updater
