#include "collectors/url.h"

#include <gtest/gtest.h>

namespace km::collectors {
namespace {

struct ParseCase {
  const char* input;
  const char* serialized;  // nullptr: the parse must fail
};

TEST(ParseUrl, SerialisesAsTheStandardDoes) {
  const ParseCase cases[] = {
      {"HTTP://Example.COM", "http://example.com/"},
      {"  https://a.com/x \n", "https://a.com/x"},
      {"https://a.com:443/", "https://a.com/"},
      {"https://a.com:8443", "https://a.com:8443/"},
      {"http:\\\\a.com\\b\\c", "http://a.com/b/c"},
      {"https:////a.com/x", "https://a.com/x"},
      {"http://a.com/x/../y/./z", "http://a.com/y/z"},
      {"http://a.com/x/%2e%2E/y/%2e", "http://a.com/y/"},
      {"http://a.com/a b\"c", "http://a.com/a%20b%22c"},
      {"http://a.com/?q=a b'c#frag ment", "http://a.com/?q=a%20b%27c#frag%20ment"},
      {"http://u:p@a.com", "http://u:p@a.com/"},
      {"http://a@b@c.com/", "http://a%40b@c.com/"},
      {"http://xn--mnchen-3ya.de", "http://xn--mnchen-3ya.de/"},
      {"http://münchen.DE/", "http://xn--mnchen-3ya.de/"},
      {"http://%61.com/", "http://a.com/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://0300.0250.0.1/", "http://192.168.0.1/"},
      {"http://3232235521/", "http://192.168.0.1/"},
      {"http://1.2.3.4./", "http://1.2.3.4/"},
      {"http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/"},
      {"http://[0:0:0:0:0:0:0:1]:8080", "http://[::1]:8080/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"foo://host/path", "foo://host/path"},
      {"mailto:a@b.com", "mailto:a@b.com"},
      {"file:///etc/passwd", "file:///etc/passwd"},
      {"http://1.2.3.256/", nullptr},
      {"http://1.2.3.4.5/", nullptr},
      {"http://example.1/", nullptr},
      {"http://a b.com/", nullptr},
      {"http://a.com:65536/", nullptr},
      {"http://a.com:8a/", nullptr},
      {"http://[::1/", nullptr},
      {"http://[1::2::3]/", nullptr},
      {"http://user@/", nullptr},
      {"http:///", nullptr},
      {"http://a<b.com/", nullptr},
      {"1http://a.com", nullptr},
      {"no scheme here", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse_url(c.input);
    if (!c.serialized) {
      EXPECT_FALSE(url.has_value()) << serialize_url(*url);
      continue;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(serialize_url(*url), c.serialized);
  }
}

TEST(ParseUrl, HostsGoThroughUts46AsTheStandardAsks) {
  struct Case {
    const char* input;
    const char* host;  // nullptr: the parse must fail
  };
  const Case cases[] = {
      // Symbols and emoji are valid under UTS #46, though not under IDNA2008.
      {"https://\u2603.net/", "xn--n3h.net"},
      {"https://%e2%98%83", "xn--n3h"},
      {"https://xn--i-7iq.ws/", "xn--i-7iq.ws"},
      {"https://\U0001F4A9.la/", "xn--ls8h.la"},
      {"https://XN--N3H.net/", "xn--n3h.net"},
      // Non-transitional: the sharp s stays; full-width letters map to ASCII.
      {"http://fa\u00DF.ExAmPlE/", "xn--fa-hia.example"},
      {"http://\uFF27\uFF4F.com/", "go.com"},
      // Hyphens and label lengths are not checked.
      {"https://-\u2603-.net/", "xn-----fsx.net"},
      {"https://a..\u2603/", "a..xn--n3h"},
      // Refused: forbidden code points, also when they come out of the mapping.
      {"https://a b/", nullptr},
      {"https://\u2603 b/", nullptr},
      {"http://\uFF05\uFF14\uFF11.com/", nullptr},
      // An "xn--" label that is no valid Punycode of a non-ASCII label.
      {"https://xn--/", nullptr},
      {"https://xn--a-.\u2603/", nullptr},
      // Joiners outside their context, right-to-left labels mixed with left-to-right letters.
      {"https://a\u200Cb.net/", nullptr},
      {"https://\u05D0a.com/", nullptr},
      // Disallowed: U+FFFD, and ill-formed UTF-8, which reads as U+FFFD.
      {"https://%ef%bf%bd.net/", nullptr},
      {"https://%ff.net/", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse_url(c.input);
    if (!c.host) {
      EXPECT_FALSE(url.has_value()) << serialize_url(*url);
      continue;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->host_kind, HostKind::Domain);
  }
}

TEST(ParseUrl, KeepsThePartsApart) {
  auto url = parse_url("https://user:secret@Sub.Example.com:8080/a/b?x=1#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "user");
  EXPECT_EQ(url->password, "secret");
  EXPECT_EQ(url->host, "sub.example.com");
  EXPECT_EQ(url->host_kind, HostKind::Domain);
  EXPECT_EQ(url->port, 8080);
  EXPECT_EQ(url->query, "x=1");
  EXPECT_EQ(url->fragment, "top");
  EXPECT_EQ(serialize_url(*url, {.credentials = false, .query = false, .fragment = false}),
            "https://sub.example.com:8080/a/b");
  EXPECT_EQ(parse_url("http://10.0.0.1/")->host_kind, HostKind::Ipv4);
  EXPECT_EQ(parse_url("http://[::1]/")->host_kind, HostKind::Ipv6);
  EXPECT_FALSE(parse_url("mailto:x@y.z")->host.has_value());
}

}  // namespace
}  // namespace km::collectors
