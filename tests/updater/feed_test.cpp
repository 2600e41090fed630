#include "updater/feed.h"

#include <gtest/gtest.h>

#include <future>

#include "support/wait.h"
#include "updater/release_server.h"

namespace km::updater {
namespace {

using testing::ReleaseServer;
using testing::Reply;

std::string manifest(const std::string& version, const std::string& platforms_json) {
  return R"({"version":")" + version + R"(","notes":"  Fixes\n","platforms":)" + platforms_json +
         "}";
}

const std::string kLinux = R"({"linux-x86_64":{"url":"https://example.org/k","signature":"sig"}})";

// The build the feed's answers are read for: version 1.0.2 on x86_64.
RunningBuild build_1_0_2() { return RunningBuild{"1.0.2", "linux", "x86_64", "bin"}; }

class FeedTest : public ::testing::Test {
 protected:
  FeedConfig config(const std::vector<std::string>& paths) {
    FeedConfig feed;
    for (const auto& path : paths) {
      feed.endpoints.push_back(path.starts_with("/") ? server_.url(path) : path);
    }
    feed.pubkey = "unused";
    feed.http.ca_file = server_.ca_file();
    return feed;
  }
  ReleaseServer server_;
};

TEST_F(FeedTest, AnswersOfTheEndpoints) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Reply>> replies;
    std::vector<std::string> endpoints;
    // A release version, "" for none, or the failure kind and a fragment of its text.
    std::string version;
    std::optional<UpdateErrorKind> failure = std::nullopt;
    std::string text = "";
  };
  const std::string flat =
      R"({"version":"1.0.3","url":"https://example.org/flat","signature":"s"})";
  const std::vector<Case> cases = {
      {"no newer release", {{"/a", {200, manifest("1.0.2", kLinux)}}}, {"/a"}, ""},
      {"newer release", {{"/a", {200, manifest("1.0.3", kLinux)}}}, {"/a"}, "1.0.3"},
      {"newer by build metadata", {{"/a", {200, manifest("1.0.2+1", kLinux)}}}, {"/a"}, "1.0.2+1"},
      {"older pre-release", {{"/a", {200, manifest("1.0.2-rc.1", kLinux)}}}, {"/a"}, ""},
      {"leading v and the name alias",
       {{"/a", {200, R"({"name":"vv1.2.0","extra":1,"platforms":)" + kLinux + "}"}}},
       {"/a"},
       "1.2.0"},
      {"flat form", {{"/a", {200, flat}}}, {"/a"}, "1.0.3"},
      {"204 ends the check",
       {{"/a", {204, ""}}, {"/b", {200, manifest("9.0.0", kLinux)}}},
       {"/a", "/b"},
       ""},
      {"500 then a manifest",
       {{"/a", {500, "x"}}, {"/b", {200, manifest("1.0.3", kLinux)}}},
       {"/a", "/b"},
       "1.0.3"},
      {"all 500",
       {{"/a", {500, "x"}}, {"/b", {500, "x"}}},
       {"/a", "/b"},
       "",
       UpdateErrorKind::Server,
       "Could not fetch a valid release JSON from the remote"},
      {"not JSON ends the check",
       {{"/a", {200, "<html>", "text/html"}}, {"/b", {200, manifest("1.0.3", kLinux)}}},
       {"/a", "/b"},
       "",
       UpdateErrorKind::Network,
       ""},
      {"invalid manifest, then none left",
       {{"/a", {200, R"({"notes":"x"})"}}},
       {"/a"},
       "",
       UpdateErrorKind::Server,
       "version"},
      {"invalid manifest, then a valid one",
       {{"/a", {200, R"({"version":"1.x"})"}}, {"/b", {200, manifest("1.0.3", kLinux)}}},
       {"/a", "/b"},
       "1.0.3"},
      {"duplicate key",
       {{"/a", {200, R"({"version":"1.0.3","version":"1.0.4","platforms":)" + kLinux + "}"}}},
       {"/a"},
       "",
       UpdateErrorKind::Server,
       "duplicate field `version`"},
      {"duplicate key inside a platform entry",
       {{"/a",
         {200, manifest("1.0.3", R"({"linux-x86_64":{"url":"https://e/k","url":"https://e/j",)"
                                 R"("signature":"s"}})")}}},
       {"/a"},
       "",
       UpdateErrorKind::Server,
       "duplicate field `url`"},
      {"missing platform, even when not newer",
       {{"/a",
         {200, manifest("1.0.2", R"({"windows-x86_64":{"url":"https://e/k","signature":"s"}})")}}},
       {"/a"},
       "",
       UpdateErrorKind::Server,
       R"(None of the fallback platforms `["linux-x86_64-bin", "linux-x86_64"]` were found)"},
      {"flat form without signature",
       {{"/a", {200, R"({"version":"1.0.3","url":"https://e/k"})"}}},
       {"/a"},
       "",
       UpdateErrorKind::Server,
       "the `signature` field was not set on the updater response"},
      {"unparsable pub_date",
       {{"/a", {200, R"({"version":"1.0.3","pub_date":"yesterday","platforms":)" + kLinux + "}"}}},
       {"/a"},
       "",
       UpdateErrorKind::Server,
       "invalid value for `pub_date`: "},
      {"unreachable, then 404",
       {{"/b", {404, ""}}},
       {"https://127.0.0.1:1/latest.json", "/b"},
       "",
       UpdateErrorKind::Network,
       "127.0.0.1:1"},
      {"plain http endpoint",
       {},
       {"http://127.0.0.1:1/latest.json"},
       "",
       UpdateErrorKind::Network,
       ""},
      {"endpoint that is no URL", {}, {"not a url"}, "", UpdateErrorKind::NotConfigured, ""},
      {"no endpoints",
       {},
       {},
       "",
       UpdateErrorKind::NotConfigured,
       "Updater does not have any endpoints set."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseServer server;
    for (const auto& [path, reply] : c.replies) server.serve(path, reply);
    FeedConfig feed;
    for (const auto& path : c.endpoints) {
      feed.endpoints.push_back(path.starts_with("/") ? server.url(path) : path);
    }
    feed.http.ca_file = server.ca_file();
    auto found = check_feed(feed, build_1_0_2());
    if (c.failure) {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().kind, *c.failure) << found.error().text;
      EXPECT_NE(found.error().text.find(c.text), std::string::npos) << found.error().text;
    } else {
      ASSERT_TRUE(found) << found.error().text;
      EXPECT_EQ(*found ? (*found)->version : "", c.version);
    }
    if (std::string(c.name).find("ends the check") != std::string::npos) {
      EXPECT_EQ(server.hits("/b"), 0);
    }
  }
}

// A feed that keeps sending slowly, or sends a little and then nothing, never trips the stall
// limit (or trips it only after a minute): the total limit ends the first, and a stop ends both
// at once.
TEST_F(FeedTest, SlowFeedsEndByTheTotalLimitOrTheStop) {
  constexpr auto kTrickle = std::chrono::milliseconds(400);
  server_.trickle("/trickles", kTrickle);
  server_.trickle("/stalls", std::nullopt);
  server_.serve("/b", {200, manifest("1.0.3", kLinux)});

  FeedConfig limited = config({"/trickles"});
  limited.http.total_limit = std::chrono::seconds(2);
  auto ended = check_feed(limited, build_1_0_2());
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().kind, UpdateErrorKind::Network) << ended.error().text;
  EXPECT_NE(ended.error().text.find("timed out"), std::string::npos) << ended.error().text;

  for (const char* path : {"/trickles", "/stalls"}) {
    SCOPED_TRACE(path);
    std::stop_source stop;
    auto check = std::async(std::launch::async, [&] {
      return check_feed(config({path, "/b"}), build_1_0_2(), stop.get_token());
    });
    const int before = server_.hits(path);
    ASSERT_TRUE(testing::eventually([&] { return server_.hits(path) > before; }));
    stop.request_stop();
    // Far below the minute the default limits would let either answer run.
    ASSERT_EQ(check.wait_for(testing::kEventLimit), std::future_status::ready);
    auto stopped = check.get();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, UpdateErrorKind::Network);
    EXPECT_EQ(stopped.error().text, kTransferStopped);
    EXPECT_EQ(server_.hits("/b"), 0) << "a stopped check asks no further endpoint";
  }

  std::stop_source stopped_before;
  stopped_before.request_stop();
  auto refused = check_feed(config({"/b"}), build_1_0_2(), stopped_before.get_token());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, kTransferStopped);
  EXPECT_EQ(server_.hits("/b"), 0);
}

TEST_F(FeedTest, ReleaseRecordTakesThePreferredPlatformEntry) {
  server_.serve("/a",
                {200, R"({"version":"1.1.0","notes":"n","pub_date":"2026-12-01T10:00:00.5+09:00",)"
                      R"("url":"https://e/flat","signature":"flat",)"
                      R"("platforms":{"linux-x86_64":{"url":"https://e/generic","signature":"g"},)"
                      R"("linux-x86_64-bin":{"url":"https://e/bin","signature":"b"}}})"});
  auto found = check_feed(config({"/a"}), build_1_0_2());
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->download_url, "https://e/bin");
  EXPECT_EQ((*found)->signature, "b");
  EXPECT_EQ((*found)->notes, "n");
  EXPECT_EQ((*found)->pub_date, "2026-12-01T10:00:00.5+09:00");
}

TEST_F(FeedTest, EndpointPlaceholdersAreFilledIn) {
  std::string target;
  server_.handle("/linux/x86_64/1.0.2+7/bin",
                 [&](const httplib::Request& request, httplib::Response& response) {
                   target = request.target;
                   response.status = 204;
                 });
  RunningBuild build = build_1_0_2();
  build.version = "1.0.2+7";
  auto found = check_feed(
      config({"/{{target}}/%7B%7Barch%7D%7D/{{current_version}}/{{bundle_type}}"}), build);
  ASSERT_TRUE(found) << found.error().text;
  EXPECT_EQ(target, "/linux/x86_64/1.0.2%2B7/bin");
}

TEST(FeedEndpoints, OnlyHttpsIsAccepted) {
  EXPECT_TRUE(check_endpoints_secure({"https://a.example/latest.json"}));
  auto refused = check_endpoints_secure({"https://a.example/l.json", "http://b.example/l.json"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "The configured updater endpoint must use a secure protocol like `https`.");
}

}  // namespace
}  // namespace km::updater
