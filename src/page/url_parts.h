// The scheme, host and port of a URL text, read with the URL parser's shared first reading
// (url_parser/url_text.h): just enough to decide where a navigation or a call comes from. Path,
// query and fragment are not looked at.
//
// Pure functions; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace km::page {

struct UrlParts {
  std::string scheme;  // ASCII lower case, without the colon
  // The host in ASCII lower case, as written (an IPv6 address keeps its brackets); none when the
  // URL has no authority or an empty one.
  std::optional<std::string> host;
  std::optional<uint16_t> port;  // only when written
};

// None when the text does not start with a valid scheme and a colon, or its port is not a
// number below 65536. Leading and trailing spaces and control characters are ignored, and tabs
// and line breaks inside are dropped, as browsers do. For the special schemes (http, https, ws,
// wss, ftp, file) slashes and backslashes after the colon all lead into the authority, and a
// backslash ends it; for other schemes only "//" starts an authority. A user part ("user@")
// is skipped up to the last "@".
std::optional<UrlParts> split_url(std::string_view text);

}  // namespace km::page
