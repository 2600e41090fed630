// The page's two private schemes: the application's files, served from the assets embedded in
// the program, and the screenshots, streamed from the screenshots folder within its scope.
//
// Main thread only; WebKit calls the handlers there.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/app_config.h"
#include "page/assets.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace km::shell {

// The page's private origin and its asset scheme, as the application configuration has them.
inline constexpr std::string_view kPageScheme = app::PrivateOrigins{}.page_scheme;
inline constexpr std::string_view kPageHost = app::PrivateOrigins{}.page_host;
inline constexpr std::string_view kAssetScheme = app::PrivateOrigins{}.asset_scheme;
inline constexpr std::string_view kAssetHost = app::PrivateOrigins{}.asset_host;

// "scheme://host" of the page.
std::string page_origin();

struct PageServerConfig {
  std::span<const page::EmbeddedAsset> assets;
  // Sent with every HTML file.
  std::string content_security_policy;
  std::filesystem::path screenshots_dir;
};

class PageServer {
 public:
  explicit PageServer(PageServerConfig config) : config_(std::move(config)) {}
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Marks both schemes secure and open to CORS in the context and serves them; the server must
  // outlive the context.
  void register_schemes(WebKitWebContext* context);

 private:
  static void serve_page(WebKitURISchemeRequest* request, void* data);
  static void serve_screenshot(WebKitURISchemeRequest* request, void* data);
  void answer_page_request(WebKitURISchemeRequest* request) const;
  void answer_screenshot_request(WebKitURISchemeRequest* request) const;

  PageServerConfig config_;
};

}  // namespace km::shell
