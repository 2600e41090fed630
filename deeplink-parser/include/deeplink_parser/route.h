// Deep links of the program's URL scheme: "kestrowmark:" followed by any number of slashes and a
// target name, for example "kestrowmark://settings".
//
// Pure functions; callable from any thread.
#pragma once

#include <optional>
#include <string_view>

namespace km::deeplink {

// The place inside the application a link names. Its JSON form, the payload of the page event
// "deep-link", is route_name() of it.
enum class DeepLinkRoute { Settings };

// "settings".
std::string_view route_name(DeepLinkRoute route);

// The route of one link text, or none. The text is trimmed of Unicode white space; the scheme and
// the colon are compared ASCII case-insensitively; slashes after the colon and at the end, and a
// query ("?...") or fragment ("#..."), are ignored; the target name is compared ASCII
// case-insensitively. Anything else (an empty target, a further path part, another scheme)
// gives none.
std::optional<DeepLinkRoute> parse_deep_link_route(std::string_view scheme, std::string_view url);

// Trims characters with the Unicode White_Space property from both ends of a UTF-8 text. Bytes
// that are not valid UTF-8 are kept as they are.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace km::deeplink
