// The first reading of a URL text that every reader here shares: the input cleaned as browsers
// clean it, the scheme, where the authority ends, and its user, host and port parts as written.
// Nothing is decoded or checked beyond what finding the parts needs; the full parser
// (url_parser/url.h) and the scheme-host-port reader of the page build on these.
//
// Pure functions; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace km::url {

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Leading and trailing C0 controls and spaces removed, tabs and line breaks dropped anywhere.
std::string clean_url_input(std::string_view raw);

// The length of the scheme when the text starts with a valid one ("a-z" then "a-z0-9+-.")
// followed by a colon; none otherwise.
std::optional<size_t> scheme_length(std::string_view input);

// http, https, ws, wss, ftp and file: the schemes with the standard's special parsing.
bool is_special_scheme(std::string_view lower_scheme);

// The port the scheme implies (80 for http and ws, 443 for https and wss, 21 for ftp).
std::optional<uint16_t> default_port(std::string_view lower_scheme);

// Where the authority that starts `rest` ends: at "/", "?" or "#", and for special schemes
// also at a backslash.
size_t authority_end(std::string_view rest, bool special);

struct AuthorityParts {
  std::optional<std::string_view> userinfo;  // before the last "@"
  std::string_view host;                     // an IPv6 address keeps its brackets
  std::optional<std::string_view> port;      // after the host's ":", possibly empty
};

struct AuthorityReading {
  bool userinfo = true;  // split a user part off at the last "@"
  bool port = true;      // split a port off at the host's ":"
};

// None when a "[" host is not closed, or something other than ":port" follows its "]".
std::optional<AuthorityParts> split_authority(std::string_view authority,
                                              AuthorityReading reading = {});

// A port written in decimal digits only, below 65536; none otherwise (also when empty).
std::optional<uint16_t> parse_port(std::string_view text);

// ASCII letters lower-cased, everything else kept.
std::string ascii_lower(std::string_view text);

}  // namespace km::url
