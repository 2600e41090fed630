#include "url_parser/url_text.h"

#include <gtest/gtest.h>

namespace km::url {
namespace {

TEST(UrlText, SchemeLength) {
  const std::pair<const char*, std::optional<size_t>> cases[] = {
      {"http://a", 4},
      {"a+b-c.d:x", 7},
      {"A1:", 2},
      {":x", std::nullopt},
      {"1a:x", std::nullopt},
      {"h t:x", std::nullopt},
      {"noscheme", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [input, length] : cases) EXPECT_EQ(scheme_length(input), length) << input;
}

TEST(UrlText, SplitAuthority) {
  struct Case {
    const char* authority;
    AuthorityReading reading;
    bool ok;
    const char* userinfo;  // nullptr: none
    const char* host;
    const char* port;  // nullptr: none
  };
  const Case cases[] = {
      {"h", {}, true, nullptr, "h", nullptr},
      {"u:p@x@h:81", {}, true, "u:p@x", "h", "81"},
      {"h:", {}, true, nullptr, "h", ""},
      {"[::1]:80", {}, true, nullptr, "[::1]", "80"},
      {"[::1]", {}, true, nullptr, "[::1]", nullptr},
      {"[::1]x", {}, false, nullptr, "", nullptr},
      {"[::1", {}, false, nullptr, "", nullptr},
      {"u@h:1", {.userinfo = false, .port = false}, true, nullptr, "u@h:1", nullptr},
      {"[::1]x", {.userinfo = false, .port = false}, true, nullptr, "[::1]x", nullptr},
      {"a b:2", {}, true, nullptr, "a b", "2"},
  };
  for (const auto& c : cases) {
    auto parts = split_authority(c.authority, c.reading);
    ASSERT_EQ(parts.has_value(), c.ok) << c.authority;
    if (!parts) continue;
    EXPECT_EQ(parts->userinfo,
              c.userinfo ? std::optional<std::string_view>(c.userinfo) : std::nullopt)
        << c.authority;
    EXPECT_EQ(parts->host, c.host) << c.authority;
    EXPECT_EQ(parts->port, c.port ? std::optional<std::string_view>(c.port) : std::nullopt)
        << c.authority;
  }
}

TEST(UrlText, PortAndAuthorityEnd) {
  EXPECT_EQ(parse_port("0080"), 80);
  EXPECT_EQ(parse_port("65535"), 65535);
  for (const char* bad : {"", "65536", "+1", "-1", "8 0", "99999999999999999999"}) {
    EXPECT_EQ(parse_port(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(authority_end("h\\x", true), 1u);
  EXPECT_EQ(authority_end("h\\x", false), 3u);
  EXPECT_EQ(authority_end("h#x/", false), 1u);
  EXPECT_EQ(clean_url_input(" \x01ht\ttp:\n//a \x1f"), "http://a");
}

}  // namespace
}  // namespace km::url
