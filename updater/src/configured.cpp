#include "updater/configured.h"

namespace km::updater {
namespace {

constexpr std::string_view kPlaceholderPrefix = "__PLACEHOLDER_";
constexpr std::string_view kPlaceholderSuffix = "__";

}  // namespace

bool is_build_placeholder(std::string_view text) {
  // The prefix itself ends in "R_", so the two may share one underscore: the shortest placeholder
  // is "__PLACEHOLDER__".
  return text.starts_with(kPlaceholderPrefix) && text.ends_with(kPlaceholderSuffix);
}

bool updater_config_complete(const nlohmann::ordered_json* updater) {
  if (updater == nullptr || !updater->is_object()) return false;
  auto endpoints = updater->find("endpoints");
  if (endpoints == updater->end() || !endpoints->is_array() || endpoints->empty()) return false;
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string() || is_build_placeholder(endpoint.get_ref<const std::string&>())) {
      return false;
    }
  }
  auto pubkey = updater->find("pubkey");
  if (pubkey == updater->end() || !pubkey->is_string()) return false;
  const auto& key = pubkey->get_ref<const std::string&>();
  return !key.empty() && !is_build_placeholder(key);
}

bool updater_configured(const nlohmann::ordered_json& plugin_section) {
  if (!plugin_section.is_object()) return false;
  auto entry = plugin_section.find("updater");
  if (entry == plugin_section.end()) return false;
  return updater_config_complete(&*entry);
}

}  // namespace km::updater
