#include "deeplink_parser/route.h"

namespace km::deeplink {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view route_name(DeepLinkRoute route) {
  switch (route) {
    case DeepLinkRoute::Settings:
      return "settings";
  }
  return "settings";
}

std::optional<DeepLinkRoute> parse_deep_link_route(std::string_view scheme, std::string_view url) {
  std::string_view text = trim_unicode_space(url);
  const size_t prefix_length = scheme.size() + 1;
  if (text.size() < prefix_length || text[scheme.size()] != ':' ||
      !equals_ascii_case_insensitive(text.substr(0, scheme.size()), scheme)) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(prefix_length);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  if (equals_ascii_case_insensitive(rest, route_name(DeepLinkRoute::Settings))) {
    return DeepLinkRoute::Settings;
  }
  return std::nullopt;
}

}  // namespace km::deeplink
