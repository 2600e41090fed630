#include "page/navigation_guard.h"

#include <gtest/gtest.h>

#include "page/url_parts.h"

namespace km::page {
namespace {

TEST(NavigationGuard, WhatTheWindowMayLoad) {
  struct Case {
    const char* url;
    bool in_release;
    bool in_development;
  };
  const Case cases[] = {
      {"kestrowmark://app/index.html", true, true},
      {"kestrowmark://app/index.html#/settings/llm", true, true},
      {"KESTROWMARK://APP/", true, true},
      {"kestrowmark-asset://localhost/home/u/screens/1.webp", true, true},
      {"kestrowmark:index.html", true, true},  // host-less, the page scheme
      {"http://localhost:1420/", false, true},
      {"http://localhost/", false, true},
      {"ws://localhost:5555/", false, true},
      {"https://127.0.0.1:8443/x", false, true},
      {"http://LOCALHOST:9/", false, true},
      // The private hosts mean nothing under another scheme: over http they are network names.
      {"http://app/index.html", false, false},
      {"https://app/x", false, false},
      {"kestrowmark://localhost/x", false, true},  // loopback name, page scheme: development only
      {"kestrowmark-asset://app/x", false, false},
      {"http://localhost.evil.com/", false, false},
      {"http://localhostx/", false, false},
      {"http://localhost@evil.com/", false, false},
      {"http://evil.com\\@localhost/", false, false},
      {"http://[::1]:1420/", false, false},
      {"http://127.0.0.2/", false, false},
      {"https://example.com/", false, false},
      {"about:blank", false, false},
      {"data:text/html,<p>x</p>", false, false},
      {"javascript:alert(1)", false, false},
      {"file:///etc/passwd", false, false},
      {"not a url", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allow_navigation(c.url, false), c.in_release) << c.url;
    EXPECT_EQ(allow_navigation(c.url, true), c.in_development) << c.url;
  }
}

TEST(UrlParts, SchemeHostAndPort) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;  // nullptr: none
    int port;          // -1: none
  };
  const Case cases[] = {
      {"HTTP://Example.COM:8080/a?b#c", "http", "example.com", 8080},
      {"  https://a.b/ ", "https", "a.b", -1},
      {"http:\\\\a.b\\c", "http", "a.b", -1},
      {"http:a.b/c", "http", "a.b", -1},
      {"ht\ttp://a.b/", "http", "a.b", -1},
      {"kestrowmark://app/x", "kestrowmark", "app", -1},
      {"kestrowmark:app/x", "kestrowmark", nullptr, -1},
      {"kestrowmark:///x", "kestrowmark", nullptr, -1},
      {"http://u:p@h:1/", "http", "h", 1},
      {"http://[::1]:80/", "http", "[::1]", 80},
      {"about:blank", "about", nullptr, -1},
  };
  for (const auto& c : cases) {
    auto parts = split_url(c.text);
    ASSERT_TRUE(parts) << c.text;
    EXPECT_EQ(parts->scheme, c.scheme) << c.text;
    EXPECT_EQ(parts->host, c.host ? std::optional<std::string>(c.host) : std::nullopt) << c.text;
    EXPECT_EQ(parts->port, c.port < 0 ? std::nullopt : std::optional<uint16_t>(c.port)) << c.text;
  }
  for (const char* bad : {"", "://x", "1http://x", "h t://x", "http://h:99999/", "http://h:-1/",
                          "http://[::1/", "noscheme"}) {
    EXPECT_EQ(split_url(bad), std::nullopt) << bad;
  }
}

}  // namespace

bool operator==(const UrlParts& a, const UrlParts& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace km::page
