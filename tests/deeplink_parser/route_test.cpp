#include "deeplink_parser/route.h"

#include <gtest/gtest.h>

namespace km::deeplink {
namespace {

TEST(DeepLinkRoute, TextsThatNameTheSettingsPage) {
  const char* cases[] = {
      "kestrowmark://settings",
      "KESTROWMARK://SETTINGS",
      "kestrowmark://Settings",
      "kestrowmark:///settings",
      "kestrowmark:/settings",
      "kestrowmark:settings",
      "kestrowmark://settings/",
      "kestrowmark://settings///",
      "kestrowmark://settings?tab=general",
      "kestrowmark://settings/?x=1",
      "kestrowmark://settings#about",
      "kestrowmark://settings#a?b",
      "  kestrowmark://settings\t\n",
      "\u3000kestrowmark://settings\u00a0",  // ideographic and no-break spaces
  };
  for (const char* text : cases) {
    EXPECT_EQ(parse_deep_link_route("kestrowmark", text), DeepLinkRoute::Settings) << text;
  }
}

TEST(DeepLinkRoute, TextsWithoutARoute) {
  const char* cases[] = {
      "kestrowmark:",
      "kestrowmark://",
      "kestrowmark:////",
      "kestrowmark://?settings",
      "kestrowmark://#settings",
      "kestrowmark://settings/general",
      "kestrowmark://setting",
      "kestrowmark://settingsx",
      "kestrowmarkx://settings",  // the colon must follow the scheme directly
      "kestrowmar://settings",
      "kestrowmark",
      "https://settings",
      "kestrowmark: //settings",
      "",
      "   ",
  };
  for (const char* text : cases) {
    EXPECT_EQ(parse_deep_link_route("kestrowmark", text), std::nullopt) << text;
  }
}

TEST(DeepLinkRoute, RouteName) { EXPECT_EQ(route_name(DeepLinkRoute::Settings), "settings"); }

TEST(DeepLinkRoute, TrimKeepsInnerSpaceAndInvalidBytes) {
  EXPECT_EQ(trim_unicode_space("\u2028 a b \u3000"), "a b");
  EXPECT_EQ(trim_unicode_space("\xff a \xff"), "\xff a \xff");
  EXPECT_EQ(trim_unicode_space(" \xe3\x80"), "\xe3\x80");  // a cut-off sequence stays
  EXPECT_EQ(trim_unicode_space("\u200b"), "\u200b");       // zero width space is not White_Space
}

}  // namespace
}  // namespace km::deeplink
