// The configuration the program is built with: identity, the one window, the page's content
// security policy, the asset-protocol scope, the private origins of the embedded page, and the
// plug-in section. Compiled in; nothing of it is read from disk, so changing a value means
// building again. The embedded page files and the icons belong to the desktop host.
//
// Immutable after first use; callable from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_paths.h"
#include "app/project_version.h"

namespace km::app {

inline constexpr std::string_view kProductName = "Kestrowmark";
// The build's project version (CMakeLists.txt); update checks compare releases with it.
inline constexpr std::string_view kVersion = kProjectVersion;
// The URL scheme of the program's deep links, registered with the desktop.
inline constexpr std::string_view kDeepLinkScheme = "kestrowmark";
// The label of the one window.
inline constexpr std::string_view kMainWindowLabel = "main";

// Built with -DKM_DEVELOPMENT=ON: the page comes from the development server on the loopback
// interface and may load from it. A release build keeps the window on its own pages.
#ifdef KM_DEVELOPMENT_BUILD
inline constexpr bool kDevelopmentBuild = true;
#else
inline constexpr bool kDevelopmentBuild = false;
#endif

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

// Where the desktop host serves what. The page is "kestrowmark://app/index.html"; screenshots
// are "kestrowmark-asset://localhost/" followed by the percent-encoded absolute path; a raw-body
// IPC endpoint, when the host offers one, is "kestrowmark-ipc://ipc/".
struct PrivateOrigins {
  std::string_view page_scheme = "kestrowmark";
  std::string_view page_host = "app";
  std::string_view asset_scheme = "kestrowmark-asset";
  std::string_view asset_host = "localhost";
  std::string_view ipc_scheme = "kestrowmark-ipc";
  std::string_view ipc_host = "ipc";
};

// The window, with the options the program relies on; everything else keeps the host's default.
struct WindowConfig {
  std::string_view label = kMainWindowLabel;
  std::string_view url = "index.html";
  std::string_view title = kProductName;
  int width = 1100;
  int height = 720;
  // The page receives HTML drag-and-drop events (the report-section editor reorders by dragging).
  bool drag_drop_enabled = false;
  bool create = true;
  bool visible = true;
  bool focus = true;
  bool center = false;  // the system places the window; no x or y
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

struct CspDirective {
  std::string name;
  std::string sources;
};

struct AppConfig {
  std::string_view product_name = kProductName;
  std::string_view version = kVersion;
  SemanticVersion package_version{kProjectVersionMajor, kProjectVersionMinor, kProjectVersionPatch};
  std::string_view package_name = "kestrowmark";
  std::string_view identifier = kAppIdentifier;
  // The page bundles its own client; no script interface is injected as a global object.
  bool inject_global_api = false;

  PrivateOrigins origins;
  WindowConfig window;
  // The policy of the embedded page, and the one used only while the development server serves
  // it (the same, plus the server on connect-src).
  std::vector<CspDirective> csp;
  std::vector<CspDirective> development_csp;
  // The host may add the build's script hashes to the page's script sources.
  bool csp_modifiable_by_host = true;
  bool freeze_prototype = false;
  // Path patterns the asset protocol may serve; $APPDATA is the application-data folder.
  std::vector<std::string_view> asset_scope;

  std::string_view development_server_url = "http://localhost:1420";
  std::string_view frontend_dist = "../dist";
  std::vector<std::string_view> bundle_icons;

  // Plug-in name → its settings: "deep-link" (the URL scheme) and "updater" (feed endpoints and
  // public key; this build carries placeholders, so it has no update feed).
  nlohmann::ordered_json plugins;
};

const AppConfig& app_config();

// The policy as one header value: "name sources" pairs joined by "; ", in the given order.
std::string csp_header_value(std::span<const CspDirective> directives);

}  // namespace km::app
