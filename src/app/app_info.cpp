#include "app/app_info.h"

#include "app/app_config.h"

namespace km::app {

nlohmann::ordered_json get_app_info() {
  nlohmann::ordered_json info = nlohmann::ordered_json::object();
  info["name"] = kProductName;
  info["version"] = kVersion;
  return info;
}

nlohmann::ordered_json get_external_links() {
  nlohmann::ordered_json links = nlohmann::ordered_json::object();
  links["kofiUrl"] = kDonationUrl;
  links["changelogUrl"] = kChangelogUrl;
  return links;
}

}  // namespace km::app
