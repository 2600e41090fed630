#include <gtest/gtest.h>

#include "storage/settings_repo.h"
#include "support/db_fixture.h"
#include "support/log_capture.h"
#include "support/sync_devices.h"
#include "sync/rules_doc.h"

namespace km::sync {
namespace {

using km::testing::must;
using nlohmann::json;
using testing::Device;

constexpr const char* kNow = "2025-03-09T12:00:00Z";

std::string category(const std::string& name, const std::string& pattern = "x",
                     const std::string& match_type = "contains") {
  return json::array({{{"path", json::array({name})},
                       {"color", "#112233"},
                       {"rules", json::array({{{"field", "app"},
                                               {"match_type", match_type},
                                               {"value", pattern}}})}}})
      .dump();
}

std::string rules_text(const std::string& device, const std::string& updated_at,
                       const std::string& categories, const std::string& excludes = "[]") {
  return R"({"schema":"kestrowmark-sync-rules/1","device":")" + device + R"(","updated_at":")" +
         updated_at + R"(","categories":)" + categories + R"(,"exclude_rules":)" + excludes + "}";
}

class RulesTest : public ::testing::Test {
 protected:
  km::testing::ScopedTimeZone utc_{"UTC"};
  Device self_{"PC-A"};
  km::testing::ScopedEnv env_ = self_.as_self();

  bool merge(const FolderListing& listing) {
    auto guard = self_.db().lock();
    return must(merge_peer_rules(guard.conn(), listing, kNow));
  }
};

TEST(RulesHash, IsFnv1aOfTheCanonicalTexts) {
  EXPECT_EQ(rules_hash(json::array(), json::array()), "0741e985");
  EXPECT_EQ(rules_hash(json::parse(R"([{"b":1, "a":"é"}])"), json::array()),
            rules_hash(json::parse(R"([{"a":"é","b":1}])"), json::parse("[ ]")));
  EXPECT_NE(rules_hash(json::array(), json::array()), rules_hash(json::array({1}), json::array()));
}

TEST(RulePatterns, OnlyRegexRulesAreCompiledAndBounded) {
  const std::string ok512 = std::string(510, 'a') + ".*";
  struct Case {
    json value;
    std::optional<std::string> refused;
    bool bounded = false;
  };
  const Case cases[] = {
      {json::parse(category("A", ok512, "regex")), std::nullopt},
      {json::parse(category("A", ok512 + "a", "regex")), json(ok512 + "a").dump()},
      {json::parse(category("A", std::string(5000, '('), "contains")), std::nullopt},
      {json::parse(category("A", "(", "regex")), R"("(")"},
      {json::parse(R"({"match_type":"regex"})"), "null"},
      {json::parse(R"({"match_type":"regex","value":7})"), "7"},
      {json::parse(R"([[{"match_type":"regex","value":"(?i)x","ignore_case":false}]])"),
       std::nullopt},
      {json::parse(R"({"x":{"match_type":"regex","value":"a{1001}"}})"), R"("a{1001}")"},
      {json::parse("null"), std::nullopt},
      // Category rules are held to the views' bound on a rule's compiled size; exclusion rules,
      // which the local settings accept unbounded, are not.
      {json::parse(category("A", R"(\pL{300}x1)", "regex")), R"("\\pL{300}x1")", true},
      {json::parse(category("A", R"(\pL{300}x1)", "regex")), std::nullopt, false},
      {json::parse(category("A", R"(\pL+)", "regex")), std::nullopt, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refused_rule_pattern(c.value, c.bounded), c.refused) << c.value;
  }
}

TEST_F(RulesTest, FirstPassRecordsTheHashAndPublishesNothingUntilAChange) {
  auto guard = self_.db().lock();
  auto& conn = guard.conn();
  ASSERT_TRUE(refresh_local_rules_hash(conn, kNow));
  EXPECT_TRUE(must(storage::get_setting(conn, "local_rules_hash")));
  EXPECT_FALSE(must(storage::get_setting(conn, "local_rules_updated_at")));
  EXPECT_FALSE(must(build_rules_doc(conn)));

  must(storage::set_setting(conn, "exclude_rules",
                            R"([{"field":"app","match_type":"contains","value":"x"}])"));
  ASSERT_TRUE(refresh_local_rules_hash(conn, kNow));
  EXPECT_EQ(must(storage::get_setting(conn, "local_rules_updated_at")), kNow);
  auto doc = must(build_rules_doc(conn));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->relative_path, "PC-A/rules.json");
  auto parsed = must(parse_rules_doc(doc->text));
  EXPECT_EQ(parsed.updated_at, kNow);
  EXPECT_EQ(doc->hash, rules_hash(parsed.categories, parsed.exclude_rules));
  ASSERT_TRUE(store_sync_rules_hash(conn, doc->hash));
  EXPECT_FALSE(must(build_rules_doc(conn)));
}

TEST_F(RulesTest, MergeAdoptsTheNewestValidDocumentOfItsOwnFolder) {
  self_.set("local_rules_updated_at", "2025-03-01T00:00:00Z");
  struct Case {
    std::string name;
    FolderListing listing;
    std::optional<std::string> adopted;  // the adopted category name
    std::string log;
  };
  const std::string bad_regex = R"([{"field":"app","match_type":"regex","value":"("}])";
  const Case cases[] = {
      {"newer wins",
       {{"PC-B/rules.json", rules_text("PC-B", "2025-03-05T00:00:00Z", category("B"))},
        {"PC-C/rules.json", rules_text("PC-C", "2025-03-06T00:00:00Z", category("C"))}},
       "C",
       ""},
      {"same time: greater device",
       {{"PC-B/rules.json", rules_text("PC-B", "2025-03-05T00:00:00Z", category("B"))},
        {"PC-A2/rules.json", rules_text("PC-A2", "2025-03-05T00:00:00Z", category("A2"))}},
       "B",
       ""},
      {"not newer than local",
       {{"PC-B/rules.json", rules_text("PC-B", "2025-03-01T00:00:00Z", category("B"))}},
       std::nullopt,
       ""},
      {"one second newer",
       {{"PC-B/rules.json", rules_text("PC-B", "2025-03-01T00:00:01Z", category("B"))}},
       "B",
       ""},
      {"future",
       {{"PC-B/rules.json", rules_text("PC-B", "2025-03-09T12:00:01Z", category("B"))}},
       std::nullopt,
       "skip future-dated peer device=PC-B"},
      {"non-canonical time",
       {{"PC-B/rules.json", rules_text("PC-B", "2025-03-05T00:00:00+00:00", category("B"))}},
       std::nullopt,
       "skip malformed updated_at"},
      {"bad exclude pattern: next best",
       {{"PC-B/rules.json", rules_text("PC-B", "2025-03-05T00:00:00Z", category("B"))},
        {"PC-C/rules.json", rules_text("PC-C", "2025-03-06T00:00:00Z", category("C"), bad_regex)}},
       "B",
       "rejecting rules doc from PC-C (invalid or oversized regex pattern \"(\")"},
      {"category rule too costly to compile: next best",
       {{"PC-B/rules.json", rules_text("PC-B", "2025-03-05T00:00:00Z", category("B"))},
        {"PC-C/rules.json",
         rules_text("PC-C", "2025-03-06T00:00:00Z", category("C", R"(\pL{300}x1)", "regex"))}},
       "B",
       R"(rejecting rules doc from PC-C (invalid or oversized regex pattern "\\pL{300}x1"))"},
      {"refused by the settings readers",
       {{"PC-B/rules.json", rules_text("PC-B", "2025-03-05T00:00:00Z", "null")},
        {"PC-C/rules.json", rules_text("PC-C", "2025-03-05T00:00:00Z", category("C"), "7")}},
       std::nullopt,
       "rejecting rules doc from PC-B"},
      {"document in another device's folder",
       {{"PC-C/rules.json", rules_text("PC-B", "2025-03-05T00:00:00Z", category("B"))}},
       std::nullopt,
       "skip misplaced document PC-C/rules.json"},
      {"own folder",
       {{"PC-A/rules.json", rules_text("PC-A", "2025-03-05T00:00:00Z", category("B"))}},
       std::nullopt,
       ""},
      {"without exclude_rules",
       {{"PC-B/rules.json",
         R"({"schema":"s","device":"PC-B","updated_at":"2025-03-05T00:00:00Z","categories":[]})"}},
       std::nullopt,
       "sync rules: parse failed PC-B/rules.json"},
  };
  for (const auto& c : cases) {
    self_.set("categories", "[]");
    self_.set("local_rules_updated_at", "2025-03-01T00:00:00Z");
    km::testing::LogCapture logs;
    EXPECT_EQ(merge(c.listing), c.adopted.has_value()) << c.name;
    if (c.adopted) {
      EXPECT_EQ(self_.get("categories"), json::parse(category(*c.adopted)).dump()) << c.name;
      EXPECT_EQ(self_.get("sync_rules_hash"), self_.get("local_rules_hash")) << c.name;
    } else {
      EXPECT_EQ(self_.get("categories"), "[]") << c.name;
    }
    if (!c.log.empty()) {
      EXPECT_TRUE(logs.contains(c.log)) << c.name;
    }
  }
}

TEST_F(RulesTest, AFreshDeviceAdoptsAnyValidDocument) {
  EXPECT_TRUE(
      merge({{"PC-B/rules.json", rules_text("PC-B", "2020-01-01T00:00:00Z", category("B"))}}));
  EXPECT_EQ(self_.get("local_rules_updated_at"), "2020-01-01T00:00:00Z");
  // Adopted rules are not published again.
  auto guard = self_.db().lock();
  EXPECT_FALSE(must(build_rules_doc(guard.conn())));
}

}  // namespace
}  // namespace km::sync
