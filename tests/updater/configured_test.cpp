#include "updater/configured.h"

#include <gtest/gtest.h>

namespace km::updater {
namespace {

using nlohmann::ordered_json;

TEST(UpdaterConfigured, Placeholders) {
  const std::pair<const char*, bool> cases[] = {
      {"__PLACEHOLDER_PUBKEY__", true},
      {"__PLACEHOLDER__", true},  // prefix and suffix share one underscore
      {"__PLACEHOLDER_", false},
      {"__PLACEHOLDER_PUBKEY", false},
      {"__placeholder_pubkey__", false},
      {" __PLACEHOLDER_X__", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(is_build_placeholder(text), expected) << text;
}

TEST(UpdaterConfigured, CompletenessOfTheUpdaterEntry) {
  const char* key = "untrusted comment: minisign public key\nRWQ...";
  const std::pair<ordered_json, bool> cases[] = {
      {{{"endpoints", {"https://example.org/latest.json"}}, {"pubkey", key}}, true},
      // An empty endpoint is not a placeholder: the plug-in complains about it when it checks.
      {{{"endpoints", {""}}, {"pubkey", key}}, true},
      {{{"endpoints", ordered_json::array()}, {"pubkey", key}}, false},
      {{{"endpoints", {"https://a/latest.json", "__PLACEHOLDER_ENDPOINT__"}}, {"pubkey", key}},
       false},
      {{{"endpoints", {"https://a/latest.json"}}, {"pubkey", "__PLACEHOLDER_PUBKEY__"}}, false},
      {{{"endpoints", {"https://a/latest.json", 3}}, {"pubkey", key}}, false},
      {{{"endpoints", "https://a/latest.json"}, {"pubkey", key}}, false},
      {{{"endpoints", {"https://a/latest.json"}}}, false},
      {{{"endpoints", {"https://a/latest.json"}}, {"pubkey", 7}}, false},
      {{{"endpoints", {"https://a/latest.json"}}, {"pubkey", ""}}, false},
      {{{"endpoints", {"https://a/latest.json"}}, {"pubkey", "__PLACEHOLDER_pubkey"}}, true},
      {"https://a/latest.json", false},
  };
  for (const auto& [entry, expected] : cases) {
    EXPECT_EQ(updater_config_complete(&entry), expected) << entry.dump();
    EXPECT_EQ(updater_configured(ordered_json{{"deep-link", {}}, {"updater", entry}}), expected)
        << entry.dump();
  }
  EXPECT_FALSE(updater_config_complete(nullptr));
  EXPECT_FALSE(updater_configured(ordered_json{{"deep-link", {}}}));
  EXPECT_FALSE(updater_configured(ordered_json::array()));
}

}  // namespace
}  // namespace km::updater
