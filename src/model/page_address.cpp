#include "model/page_address.h"

#include <algorithm>
#include <array>

#include "url_parser/url.h"
#include "util/unicode_text.h"

namespace km::model {
namespace {

constexpr std::array<std::string_view, 8> kInternalPrefixes = {
    "chrome://",           "about:",      "edge://", "brave://", "vivaldi://", "devtools://",
    "chrome-extension://", "view-source:"};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
  return out;
}

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// "scheme://..." written by the user, rather than a host with a port such as "localhost:3000".
bool has_own_scheme(std::string_view text) {
  auto at = text.find("://");
  if (at == std::string_view::npos || at == 0) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<ptrdiff_t>(at), is_scheme_char);
}

}  // namespace

bool is_internal_page(std::string_view text) {
  auto lower = ascii_lower(util::trim_unicode_whitespace(text));
  return std::any_of(kInternalPrefixes.begin(), kInternalPrefixes.end(),
                     [&](std::string_view prefix) { return lower.starts_with(prefix); });
}

std::optional<std::string> normalize_url(std::string_view text) {
  auto trimmed = util::trim_unicode_whitespace(text);
  if (trimmed.empty() || is_internal_page(trimmed)) return std::nullopt;
  bool scheme_added = !has_own_scheme(trimmed);
  std::string candidate = scheme_added ? "https://" + std::string(trimmed) : std::string(trimmed);
  auto parsed = url::parse_url(candidate);
  if (!parsed || !parsed->host || parsed->host->empty()) return std::nullopt;
  if (scheme_added && parsed->host->find('.') == std::string::npos && !parsed->port &&
      parsed->host_kind != url::HostKind::Ipv4) {
    return std::nullopt;  // a word typed into the field, not a page
  }
  bool has_credentials = !parsed->username.empty() || !parsed->password.empty();
  if (parsed->query || parsed->fragment || has_credentials) {
    return url::serialize_url(*parsed, {.credentials = false, .query = false, .fragment = false});
  }
  return candidate;
}

}  // namespace km::model
