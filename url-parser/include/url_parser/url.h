// The part of the WHATWG URL Standard that browser addresses need: parsing an absolute URL
// (no base), host parsing with IDNA (UTS #46 through ICU), IPv4 and IPv6 hosts, path
// dot-segment removal, percent-encoding, and serialisation.
//
// Left out: relative references, and the file scheme's drive-letter quirks.
// The first reading of the text (scheme, authority parts) is url_parser/url_text.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km::url {

enum class HostKind { Domain, Ipv4, Ipv6, Opaque, Empty };

struct Url {
  std::string scheme;  // lower case, without the colon
  std::string username;
  std::string password;
  // Serialised host: a lower-case ASCII domain, dotted IPv4, "[...]" IPv6 or an opaque host;
  // none when the URL has no authority.
  std::optional<std::string> host;
  HostKind host_kind = HostKind::Empty;
  std::optional<uint16_t> port;  // none when absent or the scheme's default
  bool opaque_path = false;
  std::vector<std::string> path;  // segments; the whole opaque path as one when opaque_path
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// None when the text is not a valid absolute URL.
std::optional<Url> parse_url(std::string_view input);

struct SerializeOptions {
  bool credentials = true;
  bool query = true;
  bool fragment = true;
};
std::string serialize_url(const Url& url, SerializeOptions options = {});

}  // namespace km::url
