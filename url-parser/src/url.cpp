#include "url_parser/url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <memory>

#include "url_parser/url_text.h"

namespace km::url {
namespace {

bool is_ascii_hex(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  return ascii_lower(c) - 'a' + 10;
}

// The percent-encode sets of the standard, as predicates over a byte.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (in_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex(text[i + 1]) &&
        is_ascii_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// One part of an IPv4 address: decimal, octal with a leading 0, hex with 0x.
std::optional<uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  if (text.empty()) return 0;
  uint64_t value = 0;
  for (char c : text) {
    int digit = 0;
    if (radix == 16 && is_ascii_hex(c)) {
      digit = hex_value(c);
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
    if (value > (uint64_t{1} << 40)) value = uint64_t{1} << 40;  // far beyond any valid part
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) +
         "." + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<uint16_t, 8> address{};
  int piece = 0;
  std::optional<int> compress;
  size_t i = 0;
  auto at = [&](size_t k) -> char { return k < input.size() ? input[k] : '\0'; };
  if (at(i) == ':') {
    if (at(i + 1) != ':') return std::nullopt;
    i += 2;
    compress = ++piece;
  }
  while (i < input.size()) {
    if (piece == 8) return std::nullopt;
    if (at(i) == ':') {
      if (compress) return std::nullopt;
      ++i;
      compress = ++piece;
      continue;
    }
    uint32_t value = 0;
    int length = 0;
    while (length < 4 && is_ascii_hex(at(i))) {
      value = value * 16 + static_cast<uint32_t>(hex_value(at(i)));
      ++i;
      ++length;
    }
    if (at(i) == '.') {
      if (length == 0) return std::nullopt;
      i -= static_cast<size_t>(length);
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (i < input.size()) {
        std::optional<uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(i) == '.' && numbers_seen < 4) {
            ++i;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(i))) return std::nullopt;
        while (is_ascii_digit(at(i))) {
          uint32_t number = static_cast<uint32_t>(at(i) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++i;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(i) == ':') {
      ++i;
      if (i >= input.size()) return std::nullopt;
    } else if (i < input.size()) {
      return std::nullopt;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  if (compress) {
    int swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  int best_start = -1;
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    uint16_t value = address[i];
    do {
      piece.insert(piece.begin(), kHex[value & 0xF]);
      value = static_cast<uint16_t>(value >> 4);
    } while (value);
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// The host parser's UTS #46 settings: CheckBidi and CheckJoiners on, non-transitional, no
// STD3 rules (the forbidden code points are checked after). ICU always checks hyphens and
// lengths; the standard turns CheckHyphens and VerifyDnsLength off, so those reports are ignored.
constexpr uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

struct IdnaClose {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// Built once; ICU's UTS #46 object is immutable, so every thread may use it.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, IdnaClose> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    if (U_FAILURE(status)) {
      if (opened) uidna_close(opened);
      opened = nullptr;
    }
    return std::unique_ptr<UIDNA, IdnaClose>(opened);
  }();
  return idna.get();
}

// UTS #46 ToASCII; none when it records an error the standard does not ignore. Ill-formed
// UTF-8 reads as U+FFFD, which is disallowed.
std::optional<std::string> uts46_to_ascii(const std::string& domain) {
  const UIDNA* idna = uts46();
  if (!idna || domain.size() > (INT32_MAX - 16) / 4) return std::nullopt;
  std::string ascii(domain.size() * 4 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                               ascii.data(), static_cast<int32_t>(ascii.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      ascii.resize(static_cast<size_t>(length));
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
    ascii.resize(static_cast<size_t>(length));
    return ascii;
  }
  return std::nullopt;
}

// Domain to ASCII: an ASCII name none of whose labels starts with "xn--" is only lower-cased;
// anything else goes through UTS #46.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool plain = std::all_of(domain.begin(), domain.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string lower = domain;
  std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
  if (plain) {
    const auto labels = split_dots(lower);
    plain = std::none_of(labels.begin(), labels.end(),
                         [](std::string_view label) { return label.starts_with("xn--"); });
  }
  if (plain) return lower;
  return uts46_to_ascii(domain);
}

struct ParsedHost {
  std::string text;
  HostKind kind;
};

std::optional<ParsedHost> parse_host(std::string_view input, bool special) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return ParsedHost{serialize_ipv6(*address), HostKind::Ipv6};
  }
  if (!special) {
    for (unsigned char c : input) {
      if (is_forbidden_host_code_point(c)) return std::nullopt;
    }
    return ParsedHost{percent_encode(input, EncodeSet::C0Control),
                      input.empty() ? HostKind::Empty : HostKind::Opaque};
  }
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii || ascii->empty()) return std::nullopt;
  for (unsigned char c : *ascii) {
    if (is_forbidden_domain_code_point(c)) return std::nullopt;
  }
  if (ends_in_a_number(*ascii)) {
    auto ipv4 = parse_ipv4(*ascii);
    if (!ipv4) return std::nullopt;
    return ParsedHost{*ipv4, HostKind::Ipv4};
  }
  return ParsedHost{*ascii, HostKind::Domain};
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

bool is_double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  if (s.size() == 4) {
    std::string lower(s);
    std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
    return lower == ".%2e" || lower == "%2e.";
  }
  return s.size() == 6 && (s.substr(0, 3) == "%2e" || s.substr(0, 3) == "%2E") &&
         (s.substr(3) == "%2e" || s.substr(3) == "%2E");
}

// The path of a hierarchical URL, from its first character up to the query or fragment.
std::vector<std::string> parse_path(std::string_view input, bool special) {
  std::vector<std::string> path;
  if (!input.empty() && (input[0] == '/' || (special && input[0] == '\\'))) {
    input.remove_prefix(1);
  } else if (input.empty() && !special) {
    return path;
  }
  size_t start = 0;
  while (true) {
    size_t end = start;
    while (end < input.size() && !(input[end] == '/' || (special && input[end] == '\\'))) ++end;
    std::string_view segment = input.substr(start, end - start);
    bool at_end = end >= input.size();
    if (is_double_dot(segment)) {
      if (!path.empty()) path.pop_back();
      if (at_end) path.emplace_back();
    } else if (is_single_dot(segment)) {
      if (at_end) path.emplace_back();
    } else {
      path.push_back(percent_encode(segment, EncodeSet::Path));
    }
    if (at_end) break;
    start = end + 1;
  }
  return path;
}

}  // namespace

std::optional<Url> parse_url(std::string_view raw) {
  const std::string input = clean_url_input(raw);
  const auto colon = scheme_length(input);
  if (!colon) return std::nullopt;
  Url url;
  url.scheme = url::ascii_lower(std::string_view(input).substr(0, *colon));
  bool special = is_special_scheme(url.scheme);
  std::string_view rest = std::string_view(input).substr(*colon + 1);

  // Fragment and query come off the end first; neither may hold the other's delimiter before.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
    rest = rest.substr(0, hash);
  }
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  bool has_authority = false;
  if (url.scheme == "file") {
    if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
      rest.remove_prefix(2);
      has_authority = true;
    }
  } else if (special) {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    has_authority = true;
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    has_authority = true;
  }

  size_t query_at = std::string_view::npos;
  if (has_authority) {
    const size_t end = authority_end(rest, special);
    std::string_view authority = rest.substr(0, end);
    rest = rest.substr(end);
    // A file URL has neither credentials nor a port: its whole authority is the host.
    const bool file = url.scheme == "file";
    auto parts = split_authority(authority, {.userinfo = !file, .port = !file});
    if (!parts) return std::nullopt;
    if (parts->userinfo) {
      auto split = parts->userinfo->find(':');
      url.username = percent_encode(parts->userinfo->substr(0, split), EncodeSet::Userinfo);
      if (split != std::string_view::npos) {
        url.password = percent_encode(parts->userinfo->substr(split + 1), EncodeSet::Userinfo);
      }
      if (parts->host.empty() && !parts->port) return std::nullopt;
    }
    std::string_view host_text = parts->host;
    std::optional<std::string_view> port_text = parts->port;
    if (host_text.empty() && special && url.scheme != "file") return std::nullopt;
    if (url.scheme == "file" && host_text.empty()) {
      url.host = "";
    } else {
      auto host = parse_host(host_text, special);
      if (!host) return std::nullopt;
      url.host = host->text;
      url.host_kind = host->kind;
      if (url.scheme == "file" && url.host == "localhost") {
        url.host = "";
        url.host_kind = HostKind::Empty;
      }
    }
    if (port_text && !port_text->empty()) {
      auto port = parse_port(*port_text);
      if (!port) return std::nullopt;
      if (default_port(url.scheme) != port) url.port = port;
    }
    if (url.host_kind == HostKind::Empty &&
        (url.port || !url.username.empty() || !url.password.empty())) {
      return std::nullopt;
    }
  }

  query_at = rest.find('?');
  std::string_view path_text = rest.substr(0, query_at);
  if (query_at != std::string_view::npos) {
    url.query = percent_encode(rest.substr(query_at + 1),
                               special ? EncodeSet::SpecialQuery : EncodeSet::Query);
  }
  if (!has_authority && !path_text.starts_with('/') && !special) {
    url.opaque_path = true;
    url.path.push_back(percent_encode(path_text, EncodeSet::C0Control));
  } else {
    url.path = parse_path(path_text, special);
  }
  return url;
}

std::string serialize_url(const Url& url, SerializeOptions options) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    if (options.credentials && (!url.username.empty() || !url.password.empty())) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += *url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
  }
  if (url.opaque_path) {
    out += url.path.empty() ? "" : url.path.front();
  } else {
    if (!url.host && url.path.size() > 1 && url.path.front().empty()) out += "/.";
    for (const auto& segment : url.path) out += "/" + segment;
  }
  if (options.query && url.query) out += "?" + *url.query;
  if (options.fragment && url.fragment) out += "#" + *url.fragment;
  return out;
}

}  // namespace km::url
