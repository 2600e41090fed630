#include "page/url_parts.h"

#include "url_parser/url_text.h"

namespace km::page {

std::optional<UrlParts> split_url(std::string_view raw) {
  const std::string text = url::clean_url_input(raw);
  const auto colon = url::scheme_length(text);
  if (!colon) return std::nullopt;
  UrlParts parts;
  parts.scheme = url::ascii_lower(std::string_view(text).substr(0, *colon));
  std::string_view rest = std::string_view(text).substr(*colon + 1);

  // Browsers lead every special scheme's slashes and backslashes into the authority (file
  // included); other schemes have one only after "//".
  const bool special = url::is_special_scheme(parts.scheme);
  if (special) {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
  } else {
    return parts;
  }
  // The host is taken as written (no IDNA, no forbidden code points): deciding where a text
  // comes from needs no more, and links the program has always accepted stay accepted.
  const auto authority = url::split_authority(rest.substr(0, url::authority_end(rest, special)));
  if (!authority) return std::nullopt;
  if (authority->port && !authority->port->empty()) {
    parts.port = url::parse_port(*authority->port);
    if (!parts.port) return std::nullopt;
  }
  if (!authority->host.empty()) parts.host = url::ascii_lower(authority->host);
  return parts;
}

}  // namespace km::page
