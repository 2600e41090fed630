#include "url_parser/url_text.h"

namespace km::url {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string clean_url_input(std::string_view raw) {
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string input;
  input.reserve(raw.size());
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }
  return input;
}

std::optional<size_t> scheme_length(std::string_view input) {
  if (input.empty() || !is_ascii_alpha(input[0])) return std::nullopt;
  size_t colon = 1;
  while (colon < input.size() &&
         (is_ascii_alpha(input[colon]) || is_ascii_digit(input[colon]) || input[colon] == '+' ||
          input[colon] == '-' || input[colon] == '.')) {
    ++colon;
  }
  if (colon >= input.size() || input[colon] != ':') return std::nullopt;
  return colon;
}

std::optional<uint16_t> default_port(std::string_view lower_scheme) {
  if (lower_scheme == "http" || lower_scheme == "ws") return 80;
  if (lower_scheme == "https" || lower_scheme == "wss") return 443;
  if (lower_scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view lower_scheme) {
  return lower_scheme == "file" || default_port(lower_scheme).has_value();
}

size_t authority_end(std::string_view rest, bool special) {
  const size_t end = rest.find_first_of(special ? "/\\?#" : "/?#");
  return end == std::string_view::npos ? rest.size() : end;
}

std::optional<AuthorityParts> split_authority(std::string_view authority,
                                              AuthorityReading reading) {
  AuthorityParts parts;
  std::string_view host_port = authority;
  if (reading.userinfo) {
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      parts.userinfo = authority.substr(0, at);
      host_port = authority.substr(at + 1);
    }
  }
  parts.host = host_port;
  if (host_port.starts_with('[')) {
    const size_t close = host_port.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (!reading.port) return parts;
    parts.host = host_port.substr(0, close + 1);
    std::string_view after = host_port.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      parts.port = after.substr(1);
    }
  } else if (reading.port) {
    if (auto colon = host_port.find(':'); colon != std::string_view::npos) {
      parts.host = host_port.substr(0, colon);
      parts.port = host_port.substr(colon + 1);
    }
  }
  return parts;
}

std::optional<uint16_t> parse_port(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint32_t port = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    port = port * 10 + static_cast<uint32_t>(c - '0');
    if (port > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(port);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace km::url
