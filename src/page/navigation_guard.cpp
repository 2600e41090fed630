#include "page/navigation_guard.h"

#include "page/url_parts.h"

namespace km::page {
namespace {

bool is_loopback_name(std::string_view host) { return host == "localhost" || host == "127.0.0.1"; }

// The origins of one's own pages; a private host means nothing under another scheme (over http
// it would be a name looked up on the network).
bool is_private_origin(const UrlParts& url, std::string_view scheme, std::string_view host) {
  return url.scheme == scheme && url.host == host;
}

}  // namespace

bool allow_navigation(std::string_view text, bool development) {
  const auto url = split_url(text);
  if (!url) return false;
  const app::PrivateOrigins& origins = app::app_config().origins;
  if (url->host) {
    return is_private_origin(*url, origins.page_scheme, origins.page_host) ||
           is_private_origin(*url, origins.asset_scheme, origins.asset_host) ||
           (development && is_loopback_name(*url->host));
  }
  return url->scheme == origins.page_scheme;
}

bool is_application_page(std::string_view page_url, bool development) {
  const auto url = split_url(page_url);
  if (!url) return false;
  const app::PrivateOrigins& origins = app::app_config().origins;
  if (is_private_origin(*url, origins.page_scheme, origins.page_host) && !url->port) return true;
  if (!development) return false;
  const auto server = split_url(app::app_config().development_server_url);
  return server && url->scheme == server->scheme && url->host == server->host &&
         url->port == server->port;
}

}  // namespace km::page
