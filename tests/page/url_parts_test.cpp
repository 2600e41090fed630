#include <gtest/gtest.h>

#include "page/url_parts.h"

namespace km::page {
namespace {

// The reader stays looser than the full URL parser: a host is taken as written, so the links it
// accepted before are accepted still, and the port is kept even when it is the default.
TEST(UrlParts, KeepsHostsAndPortsAsWritten) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: none
    int port;          // -1: none
  };
  const Case cases[] = {
      {"kestrowmark://a host/x", "a host", -1},
      {"KESTROWMARK://APP/", "app", -1},
      {"http://h:80/", "h", 80},
      {"https://h:443", "h", 443},
      {"http://h:/", "h", -1},
      {"kestrowmark://@/x", nullptr, -1},
      {"file://Host/x", "host", -1},
      {"http://xn--nxasmq6b.COM/", "xn--nxasmq6b.com", -1},
      {"http://%41.com/", "%41.com", -1},
  };
  for (const auto& c : cases) {
    auto parts = split_url(c.text);
    ASSERT_TRUE(parts) << c.text;
    EXPECT_EQ(parts->host, c.host ? std::optional<std::string>(c.host) : std::nullopt) << c.text;
    EXPECT_EQ(parts->port, c.port < 0 ? std::nullopt : std::optional<uint16_t>(c.port)) << c.text;
  }
  EXPECT_EQ(split_url("http://[::1]x/"), std::nullopt);
}

}  // namespace
}  // namespace km::page
