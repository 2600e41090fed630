#include "shell/page_server.h"

#include <fmt/format.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include "page/asset_scope.h"
#include "shell/guarded.h"

namespace km::shell {
namespace {

// The part of a URI after "scheme://host", without query or fragment.
std::string uri_path_after_host(std::string_view uri, std::string_view scheme,
                                std::string_view host) {
  std::string prefix = fmt::format("{}://{}", scheme, host);
  if (!uri.starts_with(prefix)) return {};
  std::string_view rest = uri.substr(prefix.size());
  if (!rest.empty() && rest.front() != '/') return {};
  size_t cut = rest.find_first_of("?#");
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  return std::string(rest);
}

void finish_with_text(WebKitURISchemeRequest* request, int status, std::string_view text,
                      const std::string& csp = {}) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  if (!csp.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_with_bytes(WebKitURISchemeRequest* request, std::string body,
                       std::string_view content_type, const std::string& csp) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  std::string type(content_type);
  if (type.starts_with("text/")) type += "; charset=utf-8";
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

std::string page_origin() { return fmt::format("{}://{}", kPageScheme, kPageHost); }

void PageServer::register_schemes(WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (std::string_view scheme : {kPageScheme, kAssetScheme}) {
    std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), serve_page,
                                         this, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kAssetScheme).c_str(),
                                         serve_screenshot, this, nullptr);
}

// Every handler runs its body in guarded(): see shell/guarded.h for why nothing may leave one.
// Each path finishes the request as its last step, so a failure comes before any answer.
void PageServer::serve_page(WebKitURISchemeRequest* request, void* data) {
  guarded(
      "serving the page",
      [&] { static_cast<const PageServer*>(data)->answer_page_request(request); },
      [&](std::string_view) { finish_with_text(request, 500, "internal error"); });
}

void PageServer::serve_screenshot(WebKitURISchemeRequest* request, void* data) {
  guarded(
      "serving a screenshot",
      [&] { static_cast<const PageServer*>(data)->answer_screenshot_request(request); },
      [&](std::string_view) { finish_with_text(request, 500, "internal error"); });
}

void PageServer::answer_page_request(WebKitURISchemeRequest* request) const {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string path = uri_path_after_host(uri, kPageScheme, kPageHost);
  if (path.empty() && !uri.starts_with(page_origin())) {
    finish_with_text(request, 404, "not found");
    return;
  }
  std::string request_path = page::asset_request_path(path);
  const page::EmbeddedAsset* asset = find_asset(config_.assets, request_path);
  if (asset == nullptr) {
    finish_with_text(request, 404, "not found: " + request_path);
    return;
  }
  auto body = page::brotli_decompress(asset->brotli);
  if (!body) {
    finish_with_text(request, 500, app_error_message(body.error()));
    return;
  }
  finish_with_bytes(
      request, std::move(*body), page::mime_type_for_path(request_path),
      request_path.ends_with(".html") ? config_.content_security_policy : std::string());
}

void PageServer::answer_screenshot_request(WebKitURISchemeRequest* request) const {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string encoded = uri_path_after_host(uri, kAssetScheme, kAssetHost);
  if (!encoded.empty()) encoded.erase(0, 1);
  auto requested = page::percent_decode(encoded);
  if (!requested) {
    finish_with_text(request, 403, std::string(page::kAssetScopeRefusal) + encoded);
    return;
  }
  auto file = page::open_screenshot_asset(config_.screenshots_dir, *requested);
  if (!file) {
    const page::AssetRefusal kind = file.error().kind;
    finish_with_text(request,
                     kind == page::AssetRefusal::NotFound   ? 404
                     : kind == page::AssetRefusal::TooLarge ? 413
                                                            : 403,
                     file.error().message);
    return;
  }
  // Streamed: WebKit reads the file as it sends it, off the main thread.
  const auto size = static_cast<gint64>(file->size());
  GInputStream* stream = g_unix_input_stream_new(file->release(), TRUE);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "image/webp");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace km::shell
