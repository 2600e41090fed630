#include "app/app_config.h"

#include <fmt/format.h>

#ifndef KM_UPDATER_ENDPOINT
#define KM_UPDATER_ENDPOINT "__PLACEHOLDER_UPDATER_ENDPOINT__"
#endif
#ifndef KM_UPDATER_PUBKEY
#define KM_UPDATER_PUBKEY "__PLACEHOLDER_UPDATER_PUBKEY__"
#endif

namespace km::app {
namespace {

AppConfig build_config() {
  AppConfig config;
  const PrivateOrigins& o = config.origins;
  // The IPC endpoint in its two forms, the bare scheme and the private origin.
  const std::string connect_src =
      fmt::format("{}: {}://{}", o.ipc_scheme, o.ipc_scheme, o.ipc_host);
  config.csp = {{"default-src", "'self'"},
                {"connect-src", connect_src},
                {"img-src", fmt::format("'self' {}: {}://{} data:", o.asset_scheme, o.asset_scheme,
                                        o.asset_host)},
                {"style-src", "'self' 'unsafe-inline'"}};
  config.development_csp = config.csp;
  config.development_csp[1].sources = connect_src + " ws://localhost:1420 http://localhost:1420";
  config.asset_scope = {"$APPDATA/screenshots/**"};
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  config.plugins = nlohmann::ordered_json::object();
  config.plugins["deep-link"] = {{"desktop", {{"schemes", {std::string(kDeepLinkScheme)}}}}};
  // Build settings (KM_UPDATER_ENDPOINT, KM_UPDATER_PUBKEY); placeholders by default.
  config.plugins["updater"] = {{"endpoints", {KM_UPDATER_ENDPOINT}}, {"pubkey", KM_UPDATER_PUBKEY}};
  return config;
}

}  // namespace

const AppConfig& app_config() {
  static const AppConfig config = build_config();
  return config;
}

std::string csp_header_value(std::span<const CspDirective> directives) {
  std::string value;
  for (const auto& directive : directives) {
    if (!value.empty()) value += "; ";
    value += fmt::format("{} {}", directive.name, directive.sources);
  }
  return value;
}

}  // namespace km::app
