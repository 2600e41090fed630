#include <gtest/gtest.h>

#include <filesystem>

#include "storage/settings_repo.h"
#include "support/db_fixture.h"
#include "support/log_capture.h"
#include "support/sync_devices.h"
#include "sync/rules_doc.h"
#include "util/time.h"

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
      // A category rule the views refuse as too costly is kept (and shown as refused), not a
      // reason to pass over the list; one the engine cannot build at all is no valid exclusion
      // rule, which would let the program be recorded.
      {json::parse(category("A", R"(\pL{300}x1)", "regex")), std::nullopt, true},
      {json::parse(category("A", R"(\pL{1000})", "regex")), std::nullopt, true},
      {json::parse(category("A", R"(\pL{1000})", "regex")), R"("\\pL{1000}")", false},
      {json::parse(category("A", "(", "regex")), R"("(")", true},
      {json::parse(category("A", R"(^[\pL\pN ]{1,60} - Figma$)", "regex")), std::nullopt, true},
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
  struct Case {
    std::string name;
    FolderListing listing;
    std::string categories;  // as stored afterwards
    std::string excludes;
    std::string log;
    // A device of an older version lacks the other list as it stands here now.
    bool published_again = false;
  };
  const std::string bad_regex = R"([{"field":"app","match_type":"regex","value":"("}])";
  const std::string costly = category("C", R"(\pL{300}x1)", "regex");
  const std::string kept = "[]";
  const Case cases[] = {
      {"newer wins",
       {{"PC-B/rules.json", rules_text("PC-B", "2025-03-05T00:00:00Z", category("B"))},
        {"PC-C/rules.json", rules_text("PC-C", "2025-03-06T00:00:00Z", category("C"))}},
       category("C"),
       "[]",
       ""},
      {"same time: greater device",
       {{"PC-B/rules.json", rules_text("PC-B", "2025-03-05T00:00:00Z", category("B"))},
        {"PC-A2/rules.json", rules_text("PC-A2", "2025-03-05T00:00:00Z", category("A2"))}},
       category("B"),
       "[]",
       ""},
      // Of two changes in the same second the greater device's wins on both devices.
      {"same second as local, lesser device",
       {{"PC-0/rules.json", rules_text("PC-0", "2025-03-01T00:00:00Z", category("B"))}},
       kept,
       kept,
       ""},
      {"same second as local, greater device",
       {{"PC-B/rules.json", rules_text("PC-B", "2025-03-01T00:00:00Z", category("B"))}},
       category("B"),
       "[]",
       ""},
      {"older than local",
       {{"PC-B/rules.json", rules_text("PC-B", "2025-02-28T23:59:59Z", category("B"))}},
       kept,
       kept,
       ""},
      // Its writer's clock is ahead: taken now rather than once this clock has caught up.
      {"dated ahead of this clock",
       {{"PC-B/rules.json", rules_text("PC-B", "2025-03-09T15:00:00Z", category("B"))}},
       category("B"),
       "[]",
       "taking the categories of device=PC-B dated ahead of this clock "
       "updated_at=2025-03-09T15:00:00Z now=2025-03-09T12:00:00Z"},
      {"non-canonical time",
       {{"PC-B/rules.json", rules_text("PC-B", "2025-03-05T00:00:00+00:00", category("B"))}},
       kept,
       kept,
       "skip malformed updated_at"},
      // Each list on its own: the newest valid one of each.
      {"bad exclude pattern: the categories all the same, the exclusions next best",
       {{"PC-B/rules.json",
         rules_text("PC-B", "2025-03-05T00:00:00Z", category("B"), R"([["app","contains","b"]])")},
        {"PC-C/rules.json", rules_text("PC-C", "2025-03-06T00:00:00Z", category("C"), bad_regex)}},
       category("C"),
       R"([["app","contains","b"]])",
       "rejecting the exclude_rules of the rules doc from PC-C (invalid or oversized regex pattern "
       "\"(\")",
       true},
      {"category rule too costly to match: kept with the rest",
       {{"PC-B/rules.json", rules_text("PC-B", "2025-03-05T00:00:00Z", category("B"))},
        {"PC-C/rules.json", rules_text("PC-C", "2025-03-06T00:00:00Z", costly)}},
       costly,
       "[]",
       ""},
      {"bad category pattern: next best",
       {{"PC-B/rules.json", rules_text("PC-B", "2025-03-05T00:00:00Z", category("B"))},
        {"PC-C/rules.json", rules_text("PC-C", "2025-03-06T00:00:00Z", category("C", "(", "regex"),
                                       R"([["app","contains","c"]])")}},
       category("B"),
       R"([["app","contains","c"]])",
       "rejecting the categories of the rules doc from PC-C (invalid or oversized regex pattern",
       true},
      {"refused by the settings readers",
       {{"PC-B/rules.json", rules_text("PC-B", "2025-03-05T00:00:00Z", "null")},
        {"PC-C/rules.json", rules_text("PC-C", "2025-03-05T00:00:00Z", category("C"), "7")}},
       category("C"),
       "[]",
       "rejecting the exclude_rules of the rules doc from PC-C",
       true},
      {"document in another device's folder",
       {{"PC-C/rules.json", rules_text("PC-B", "2025-03-05T00:00:00Z", category("B"))}},
       kept,
       kept,
       "skip misplaced document PC-C/rules.json"},
      {"own folder",
       {{"PC-A/rules.json", rules_text("PC-A", "2025-03-05T00:00:00Z", category("B"))}},
       kept,
       kept,
       ""},
      {"without exclude_rules",
       {{"PC-B/rules.json",
         R"({"schema":"s","device":"PC-B","updated_at":"2025-03-05T00:00:00Z","categories":[]})"}},
       kept,
       kept,
       "sync rules: parse failed PC-B/rules.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    self_.set("categories", "[]");
    self_.set("exclude_rules", "[]");
    self_.set("local_rules_updated_at", "2025-03-01T00:00:00Z");
    self_.set("sync_rules_parts", "");
    self_.set("sync_peer_rules", "");
    self_.set("sync_rules_hash", "");
    self_.set("local_rules_hash", "");
    km::testing::LogCapture logs;
    const bool changed = c.categories != kept || c.excludes != kept;
    EXPECT_EQ(merge(c.listing), changed);
    EXPECT_EQ(self_.get("categories"), json::parse(c.categories).dump());
    EXPECT_EQ(self_.get("exclude_rules"), json::parse(c.excludes).dump());
    if (changed) {
      EXPECT_EQ(self_.get("sync_rules_hash") == self_.get("local_rules_hash"), !c.published_again);
    }
    if (!c.log.empty()) {
      EXPECT_TRUE(logs.contains(c.log));
    }
  }
}

// A peer's newer document replaces only the list it changed: the other one keeps the change made
// here, which a version that adopted documents whole undid on every device.
TEST_F(RulesTest, EachListIsMergedByItsOwnLastChange) {
  const std::string excluded = R"([{"field":"app","match_type":"contains","value":"secret"}])";
  auto parts = [](const std::string& categories_at, const std::string& excludes_at) {
    return R"(,"parts":{"categories":{"updated_at":")" + categories_at +
           R"(","device":"PC-B"},"exclude_rules":{"updated_at":")" + excludes_at +
           R"(","device":"PC-B"}}})";
  };
  const auto with_parts = [&](const std::string& text, const std::string& c, const std::string& e) {
    return text.substr(0, text.size() - 1) + parts(c, e);
  };
  {
    auto guard = self_.db().lock();
    ASSERT_TRUE(refresh_local_rules_hash(guard.conn(), "2025-03-01T00:00:00Z"));
  }
  self_.set("exclude_rules", excluded);
  {
    auto guard = self_.db().lock();
    ASSERT_TRUE(refresh_local_rules_hash(guard.conn(), "2025-03-05T00:00:00Z"));
  }
  // PC-B edited a category later, without having seen this exclusion rule.
  EXPECT_TRUE(merge(
      {{"PC-B/rules.json", with_parts(rules_text("PC-B", "2025-03-06T00:00:00Z", category("B")),
                                      "2025-03-06T00:00:00Z", "")}}));
  EXPECT_EQ(self_.get("categories"), json::parse(category("B")).dump());
  EXPECT_EQ(self_.get("exclude_rules"), json::parse(excluded).dump());
  // The exclusion rule was never published: it still is, with the adopted categories.
  {
    auto guard = self_.db().lock();
    auto doc = must(build_rules_doc(guard.conn()));
    ASSERT_TRUE(doc);
    auto parsed = must(parse_rules_doc(doc->text));
    EXPECT_EQ(parsed.exclude_rules, json::parse(excluded));
    ASSERT_TRUE(parsed.parts);
    EXPECT_EQ((*parsed.parts)[0], (PartVersion{"2025-03-06T00:00:00Z", "PC-B"}));
    EXPECT_EQ((*parsed.parts)[1], (PartVersion{"2025-03-05T00:00:00Z", "PC-A"}));
    EXPECT_EQ(parsed.updated_at, "2025-03-06T00:00:00Z");
  }
  // A document of an older version dates both lists by its time; the first one known of a
  // device changed both.
  EXPECT_FALSE(
      merge({{"PC-C/rules.json", rules_text("PC-C", "2025-03-04T00:00:00Z", category("C"))}}));
  // Its next one changed only the list that differs from that one: the categories. Its
  // exclusion list is the one it had before, which never saw this device's rule.
  EXPECT_TRUE(
      merge({{"PC-C/rules.json", rules_text("PC-C", "2025-03-07T00:00:00Z", category("C2"))}}));
  EXPECT_EQ(self_.get("categories"), json::parse(category("C2")).dump());
  EXPECT_EQ(self_.get("exclude_rules"), json::parse(excluded).dump());
  // One that changed its exclusion list replaces it.
  EXPECT_TRUE(merge({{"PC-C/rules.json", rules_text("PC-C", "2025-03-08T00:00:00Z", category("C2"),
                                                    R"([["app","contains","c"]])")}}));
  EXPECT_EQ(self_.get("exclude_rules"), json::parse(R"([["app","contains","c"]])").dump());
}

// Devices that sync through one folder, each pass at the time given.
class RulesDevicesTest : public ::testing::Test {
 protected:
  km::testing::ScopedTimeZone utc_{"UTC"};
  km::testing::TempDir shared_;
  Device a_{"PC-A"};
  Device b_{"PC-B"};

  void SetUp() override {
    for (Device* d : {&a_, &b_}) testing::enable_sync(*d, shared_.path());
  }
  void pass(Device& device, int64_t at) { ASSERT_EQ(must(device.pass(at)), SyncOutcome::Ran); }
  void both(int64_t at) {
    pass(a_, at);
    pass(b_, at);
  }
  static json value(Device& device, const std::string& key) {
    return json::parse(device.get(key).value_or("[]"));
  }
  void expect_same_rules() {
    EXPECT_EQ(value(a_, "categories"), value(b_, "categories"));
    EXPECT_EQ(value(a_, "exclude_rules"), value(b_, "exclude_rules"));
  }
};

constexpr int64_t kMinute = 60;
constexpr int64_t kDay = 86400;
const std::string kWork = R"([{"path":["Work"],"color":"#112233","rules":[]}])";
const std::string kPlay = R"([{"path":["Play"],"color":"#112233","rules":[]}])";
const std::string kSecret = R"([{"field":"app","match_type":"contains","value":"secret"}])";

TEST_F(RulesDevicesTest, AnExclusionRuleOutlivesAPeersCategoryEdit) {
  both(testing::kNoon);
  a_.set("exclude_rules", kSecret);
  pass(a_, testing::kNoon + kMinute);
  b_.set("categories", kWork);  // before B saw A's rule
  pass(b_, testing::kNoon + 2 * kMinute);
  pass(a_, testing::kNoon + 3 * kMinute);
  both(testing::kNoon + 4 * kMinute);
  EXPECT_EQ(value(a_, "exclude_rules"), json::parse(kSecret));
  EXPECT_EQ(value(a_, "categories"), json::parse(kWork));
  expect_same_rules();
}

// Without a tie-break each device kept its own set of the same second for good.
TEST_F(RulesDevicesTest, TwoChangesInTheSameSecondSettleOnOne) {
  both(testing::kNoon);
  a_.set("categories", kWork);
  b_.set("categories", kPlay);
  both(testing::kNoon + kMinute);
  for (int i = 2; i < 5; ++i) both(testing::kNoon + i * kMinute);
  EXPECT_EQ(value(a_, "categories"), json::parse(kPlay));
  expect_same_rules();
}

// One pass with the clock a year ahead dated A's change a year ahead: A then passed over every
// change of B, and B over A's document, until that date.
TEST_F(RulesDevicesTest, AClockAYearAheadForOnePassFreezesNothing) {
  both(testing::kNoon);
  a_.set("categories", kWork);
  pass(a_, testing::kNoon + 365 * kDay);
  for (int day = 1; day <= 7; ++day) {
    if (day == 3) b_.set("categories", kPlay);
    if (day == 5) a_.set("exclude_rules", kSecret);
    both(testing::kNoon + day * kDay);
  }
  EXPECT_EQ(value(a_, "categories"), json::parse(kPlay));
  EXPECT_EQ(value(b_, "exclude_rules"), json::parse(kSecret));
  expect_same_rules();
  // Both hold the same versions, so that the next change wins on both whichever makes it.
  EXPECT_EQ(a_.get("sync_rules_parts"), b_.get("sync_rules_parts"));
}

const std::string kOther = R"([{"field":"title","match_type":"contains","value":"bank"}])";

// A's exclusion rule, set before its first pass, lost to B's list however old, even one B never
// changed (both undated, the greater name won), and was never published.
TEST(RulesFirstPass, ExclusionRulesSetBeforeTheFirstPassAreKeptAndPublished) {
  km::testing::ScopedTimeZone utc{"UTC"};
  struct Case {
    std::string name;
    std::optional<std::string> peer_rules;  // B's own change, when it made one
    json expected;
  };
  const Case cases[] = {
      {"the peer never changed its list", std::nullopt, json::parse(kSecret)},
      {"the peer has rules of its own", kOther,
       json::array({json::parse(kOther)[0], json::parse(kSecret)[0]})},
      {"the peer has the same rule", kSecret, json::parse(kSecret)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    km::testing::TempDir shared;
    Device a{"PC-A"};
    Device b{"PC-B"};
    for (Device* d : {&a, &b}) testing::enable_sync(*d, shared.path());
    ASSERT_EQ(must(b.pass(testing::kNoon)), SyncOutcome::Ran);
    b.set("categories", kWork);
    if (c.peer_rules) b.set("exclude_rules", *c.peer_rules);
    ASSERT_EQ(must(b.pass(testing::kNoon + kMinute)), SyncOutcome::Ran);
    a.set("exclude_rules", kSecret);
    ASSERT_EQ(must(a.pass(testing::kNoon + 2 * kMinute)), SyncOutcome::Ran);
    ASSERT_EQ(must(b.pass(testing::kNoon + 3 * kMinute)), SyncOutcome::Ran);
    ASSERT_EQ(must(a.pass(testing::kNoon + 4 * kMinute)), SyncOutcome::Ran);
    EXPECT_EQ(json::parse(a.get("exclude_rules").value_or("[]")), c.expected);
    EXPECT_EQ(json::parse(b.get("exclude_rules").value_or("[]")), c.expected);
    EXPECT_EQ(json::parse(a.get("categories").value_or("[]")), json::parse(kWork));
  }
}

// B runs an older version: its documents have no "parts", and it takes documents whole, only
// those dated after its own last change. Its category edit made after A's new exclusion rule
// wiped that rule on A, and B never got it.
TEST_F(RulesDevicesTest, AnOlderPeersCategoryEditKeepsANewerExclusionRule) {
  const auto b_doc = [&](int64_t at, const std::string& categories) {
    std::filesystem::create_directories(shared_.path() / "PC-B");
    testing::write_text(shared_.path() / "PC-B" / "rules.json",
                        rules_text("PC-B", util::rfc3339_from_secs(at), categories));
  };
  pass(a_, testing::kNoon);
  b_doc(testing::kNoon, kPlay);
  pass(a_, testing::kNoon + kMinute);
  EXPECT_EQ(value(a_, "categories"), json::parse(kPlay));
  a_.set("exclude_rules", kSecret);
  pass(a_, testing::kNoon + 2 * kMinute);
  const int64_t edited = testing::kNoon + 2 * kMinute + 3;
  b_doc(edited, kWork);  // without A's rule, which it never took
  pass(a_, testing::kNoon + 3 * kMinute);
  EXPECT_EQ(value(a_, "categories"), json::parse(kWork));
  EXPECT_EQ(value(a_, "exclude_rules"), json::parse(kSecret));
  // Published again, dated after B's document, so that B takes the rule.
  auto published =
      must(parse_rules_doc(testing::read_text(shared_.path() / "PC-A" / "rules.json")));
  EXPECT_GT(published.updated_at, util::rfc3339_from_secs(edited));
  EXPECT_EQ(published.exclude_rules, json::parse(kSecret));
  EXPECT_EQ(published.categories, json::parse(kWork));
}

// A's clock runs three hours ahead. B skipped A's document as future-dated until its clock
// passed A's date, and then undid the edit B had made meanwhile, on both.
TEST_F(RulesDevicesTest, AClockHoursAheadDelaysNothingAndLosesNoLaterEdit) {
  constexpr int64_t kAhead = 3 * 3600;
  both(testing::kNoon);
  a_.set("exclude_rules", kSecret);
  pass(a_, testing::kNoon + kMinute + kAhead);
  pass(b_, testing::kNoon + 2 * kMinute);
  EXPECT_EQ(value(b_, "exclude_rules"), json::parse(kSecret));
  b_.set("exclude_rules", kOther);  // after taking A's rule
  pass(b_, testing::kNoon + 3 * kMinute);
  for (int64_t i = 4; i < 8; ++i) {
    pass(a_, testing::kNoon + i * kMinute + kAhead);
    pass(b_, testing::kNoon + i * kMinute);
  }
  EXPECT_EQ(value(a_, "exclude_rules"), json::parse(kOther));
  expect_same_rules();
  // Settled: later passes write no rules document.
  const auto folder = shared_.path();
  const std::string a_doc = testing::read_text(folder / "PC-A" / "rules.json");
  const std::string b_doc = testing::read_text(folder / "PC-B" / "rules.json");
  for (int64_t i = 8; i < 11; ++i) {
    pass(a_, testing::kNoon + i * kMinute + kAhead);
    pass(b_, testing::kNoon + i * kMinute);
  }
  EXPECT_EQ(testing::read_text(folder / "PC-A" / "rules.json"), a_doc);
  EXPECT_EQ(testing::read_text(folder / "PC-B" / "rules.json"), b_doc);
  expect_same_rules();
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
