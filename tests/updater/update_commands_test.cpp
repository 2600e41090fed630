#include "commands/update.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "app/project_version.h"
#include "runtime/task.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/wait.h"
#include "updater/release_server.h"

namespace km::commands {
namespace {

using testing::Reply;
using updater::UpdateErrorKind;
using updater::UpdateModule;
using updater::UpdatePhase;

// The project version this build was configured with, and the next patch release after it.
const std::string kRunning(app::kProjectVersion);
const std::string kNewer = fmt::format("{}.{}.{}", app::kProjectVersionMajor,
                                       app::kProjectVersionMinor, app::kProjectVersionPatch + 1);

std::vector<std::string> phases(const std::vector<nlohmann::json>& events) {
  std::vector<std::string> names;
  for (const auto& event : events) names.push_back(event["phase"].get<std::string>());
  return names;
}

class UpdateCommandsTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    updater::FeedConfig feed;
    feed.endpoints = {server_.url("/latest.json")};
    feed.pubkey = keys_.pubkey();
    feed.http.ca_file = server_.ca_file();
    module_ = std::make_shared<UpdateModule>(feed, true);
    app_->manage(module_);
    package_ = data_dir() / "package";
    std::filesystem::copy_file("/usr/bin/true", package_);
    std::filesystem::create_directories(data_dir() / "bin");
    target_.executable = data_dir() / "bin" / "kestrowmark";
    testing::write_file(target_.executable, "old");
    target_.exec = [this](const std::filesystem::path&, const std::vector<std::string>&) {
      ++handovers_;
      return updater::UpdateResult<void>();
    };
  }

  void serve_release(const std::string& version, const std::string& notes = "  Notes\n") {
    nlohmann::json manifest = {
        {"version", version},
        {"notes", notes},
        {"platforms",
         {{updater::platform_keys(running_build()).front(),
           {{"url", server_.url("/package")}, {"signature", keys_.sign(package_, false)}}}}}};
    server_.serve("/latest.json", Reply{200, manifest.dump()});
  }
  std::vector<nlohmann::json> update_events() const { return events(kUpdateStateChangedEvent); }

  testing::ReleaseServer server_;
  testing::MinisignKeys keys_{data_dir() / "keys"};
  std::shared_ptr<UpdateModule> module_;
  std::filesystem::path package_;
  updater::InstallTarget target_;
  int handovers_ = 0;
};

TEST_F(UpdateCommandsTest, StateWireFormHasSevenKeysInOrder) {
  EXPECT_EQ(updater::state_to_wire(get_update_state(*module_)).dump(),
            R"({"phase":"idle","version":null,"downloadedBytes":null,"totalBytes":null,)"
            R"("percent":null,"error":null,"notes":null})");
  updater::UpdateState state = updater::phase_state(UpdatePhase::Downloading);
  state.version = "1.0.3";
  state.downloaded_bytes = 5;
  state.total_bytes = 10;
  state.percent = 50;
  EXPECT_EQ(updater::state_to_wire(state).dump(),
            R"({"phase":"downloading","version":"1.0.3","downloadedBytes":5,"totalBytes":10,)"
            R"("percent":50,"error":null,"notes":null})");
  EXPECT_EQ(updater::state_to_wire(updater::failed_state(UpdateErrorKind::NotConfigured))["error"],
            "notConfigured");
  // Unicode white space goes from both ends of the notes; blank notes become none.
  EXPECT_EQ(updater::available_state("1", " a\nb\n").notes, "a\nb");
  EXPECT_EQ(updater::available_state("1", " \t\r\n\u3000").notes, std::nullopt);
}

TEST_F(UpdateCommandsTest, CheckEmitsCheckingThenItsResult) {
  serve_release(kNewer);
  auto state = check_for_update(app(), db(), *module_);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->phase, UpdatePhase::Available);
  ASSERT_EQ(phases(update_events()), (std::vector<std::string>{"checking", "available"}));
  EXPECT_EQ(update_events()[1]["version"], kNewer);
  EXPECT_EQ(update_events()[1]["notes"], "Notes");
  ASSERT_TRUE(module_->pending_update());

  // Nothing newer any more: the pending release goes, and an installation has nothing to take.
  serve_release(kRunning);
  EXPECT_EQ(check_for_update(app(), db(), *module_)->phase, UpdatePhase::UpToDate);
  EXPECT_FALSE(module_->pending_update());
  EXPECT_EQ(install_update(app(), *module_, &target_),
            updater::failed_state(UpdateErrorKind::Unknown));
  EXPECT_EQ(phases(update_events()),
            (std::vector<std::string>{"checking", "available", "checking", "upToDate", "failed"}));
}

// The feed's name of the processor CMake configured the build for.
std::string configured_arch() {
  const std::string processor = KM_TEST_SYSTEM_PROCESSOR;
  const std::pair<std::string_view, std::string_view> feed_names[] = {
      {"AMD64", "x86_64"}, {"amd64", "x86_64"}, {"arm64", "aarch64"}, {"ARM64", "aarch64"},
      {"i386", "i686"},    {"i586", "i686"},    {"x86", "i686"},      {"armv7l", "armv7"}};
  for (const auto& [name, feed_name] : feed_names) {
    if (processor == name) return std::string(feed_name);
  }
  return processor;  // x86_64, aarch64, i686 and riscv64 are the feed's names already
}

TEST_F(UpdateCommandsTest, TheCheckAsksAsThisBuild) {
  // What the build system configured, not what the updater or the back end says of itself.
  const std::string version = KM_TEST_PROJECT_VERSION;
  const std::string arch = configured_arch();
  EXPECT_EQ(running_build().version, version);
  EXPECT_EQ(running_build().arch, arch);

  // The feed sees both in its address and answers the build's own version for its platform:
  // nothing newer. Another version or processor asks elsewhere, or reads another entry.
  nlohmann::json manifest = {
      {"version", version},
      {"platforms",
       {{"linux-" + arch, {{"url", server_.url("/package")}, {"signature", "unused"}}}}}};
  server_.serve("/" + version + "/" + arch + "/latest.json", Reply{200, manifest.dump()});
  updater::FeedConfig feed = module_->feed();
  feed.endpoints = {server_.url("/{{current_version}}/{{arch}}/latest.json")};
  UpdateModule module(feed, true);
  auto state = check_for_update(app(), db(), module);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->phase, UpdatePhase::UpToDate);
}

TEST_F(UpdateCommandsTest, FailedCheckKeepsThePendingReleaseAndLogs) {
  serve_release(kNewer);
  ASSERT_TRUE(check_for_update(app(), db(), *module_));
  server_.serve("/latest.json", Reply{200, "not json", "text/plain"});
  testing::LogCapture log;
  auto state = check_for_update(app(), db(), *module_);
  EXPECT_EQ(*state, updater::failed_state(UpdateErrorKind::Network));
  EXPECT_TRUE(module_->pending_update());
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].target, "km::updater");
  EXPECT_TRUE(log.records()[0].text.starts_with("更新確認に失敗: "));
}

TEST_F(UpdateCommandsTest, ChecksThatMayNotRun) {
  serve_release(kNewer);
  set("update_check_enabled", "false");
  EXPECT_EQ(check_for_update(app(), db(), *module_)->phase, UpdatePhase::Idle);
  UpdateModule unconfigured(module_->feed(), false);
  set("update_check_enabled", "true");
  EXPECT_EQ(check_for_update(app(), db(), unconfigured)->phase, UpdatePhase::Idle);
  EXPECT_FALSE(is_update_supported(unconfigured));
  EXPECT_TRUE(update_events().empty());
  EXPECT_EQ(server_.hits("/latest.json"), 0);

  // Unreadable settings reject the command, while the check at start goes ahead.
  set("categories", "{not json");
  auto rejected = check_for_update(app(), db(), *module_);
  ASSERT_FALSE(rejected);
  EXPECT_EQ(app_error_code(rejected.error()), "SERIALIZATION_ERROR");
  EXPECT_TRUE(update_events().empty());
  startup_update_check(app());
  EXPECT_EQ(phases(update_events()), (std::vector<std::string>{"checking", "available"}));
}

TEST_F(UpdateCommandsTest, InstallationReportsEveryPieceAndHandsOver) {
  serve_release(kNewer);
  ASSERT_TRUE(check_for_update(app(), db(), *module_));
  server_.serve("/package", Reply{200, testing::read_file(package_), "application/octet-stream"});
  install_update(app(), *module_, &target_);
  EXPECT_EQ(handovers_, 1);
  auto events = update_events();
  ASSERT_GE(events.size(), 4u);
  auto first = events[2];
  EXPECT_EQ(first["phase"], "downloading");
  EXPECT_EQ(first["downloadedBytes"], 0);
  EXPECT_TRUE(first["totalBytes"].is_null());
  auto size = std::filesystem::file_size(package_);
  EXPECT_EQ(events.back()["downloadedBytes"], size);
  EXPECT_EQ(events.back()["totalBytes"], size);
  EXPECT_EQ(events.back()["percent"], 100);
  EXPECT_EQ(testing::read_file(target_.executable), testing::read_file(package_));
}

TEST_F(UpdateCommandsTest, FailedInstallationCanBeRepeated) {
  serve_release(kNewer);
  ASSERT_TRUE(check_for_update(app(), db(), *module_));
  server_.serve("/package", Reply{404, ""});
  testing::LogCapture log;
  EXPECT_EQ(install_update(app(), *module_, &target_),
            updater::failed_state(UpdateErrorKind::Network));
  EXPECT_TRUE(
      log.contains("更新の適用に失敗: `Download request failed with status: 404 Not Found`"));
  server_.serve("/package", Reply{200, "tampered", "application/octet-stream"});
  EXPECT_EQ(install_update(app(), *module_, &target_),
            updater::failed_state(UpdateErrorKind::Signature));
  EXPECT_EQ(phases(update_events()),
            (std::vector<std::string>{"checking", "available", "downloading", "failed",
                                      "downloading", "downloading", "failed"}));
  EXPECT_EQ(testing::read_file(target_.executable), "old");
  EXPECT_EQ(handovers_, 0);
}

TEST_F(UpdateCommandsTest, BusyWhileDownloading) {
  serve_release(kNewer);
  ASSERT_TRUE(check_for_update(app(), db(), *module_));
  std::latch started(1), release(1);
  server_.handle("/package", [&](const httplib::Request&, httplib::Response& response) {
    started.count_down();
    release.wait();
    response.status = 404;
  });
  std::thread install([&] { install_update(app(), *module_, &target_); });
  started.wait();
  size_t before = update_events().size();
  EXPECT_EQ(check_for_update(app(), db(), *module_)->phase, UpdatePhase::Downloading);
  EXPECT_EQ(install_update(app(), *module_, &target_).phase, UpdatePhase::Downloading);
  EXPECT_EQ(update_events().size(), before);
  // Dismissing works at once; the installation later stores its own end.
  EXPECT_EQ(dismiss_update(app(), *module_).phase, UpdatePhase::Idle);
  release.count_down();
  install.join();
  EXPECT_EQ(get_update_state(*module_), updater::failed_state(UpdateErrorKind::Network));
  EXPECT_TRUE(module_->pending_update());
}

// A feed or package that trickles in must not hold up the program's end (which stops the module's
// transfers) nor an aborted task: either stop reaches into the transfer under way.
TEST_F(UpdateCommandsTest, AbortOrTheProgramsEndStopsTheTransferUnderWay) {
  serve_release(kNewer);
  ASSERT_TRUE(check_for_update(app(), db(), *module_));
  server_.trickle("/latest.json", std::chrono::milliseconds(400));
  server_.trickle("/package", std::nullopt);

  auto check = runtime::spawn("update check",
                              [this](std::stop_token stop) { startup_update_check(app(), stop); });
  ASSERT_TRUE(check);
  ASSERT_TRUE(testing::eventually([&] { return server_.hits("/latest.json") == 2; }));
  check->abort();
  ASSERT_TRUE(check->wait_for(testing::kEventLimit)) << "the aborted check still runs";
  EXPECT_EQ(get_update_state(*module_), updater::failed_state(UpdateErrorKind::Network));
  EXPECT_TRUE(module_->pending_update()) << "a stopped check is a failed one";

  std::jthread install([this] { install_update(app(), *module_, &target_); });
  ASSERT_TRUE(testing::eventually([&] { return server_.hits("/package") == 1; }));
  module_->stop_transfers();
  ASSERT_TRUE(testing::eventually([&] {
    return !updater::is_busy(get_update_state(*module_).phase);
  })) << "the installation still downloads";
  install.join();
  EXPECT_EQ(get_update_state(*module_), updater::failed_state(UpdateErrorKind::Network));
  EXPECT_EQ(testing::read_file(target_.executable), "old");
  EXPECT_EQ(handovers_, 0);

  // Once the program ends, a check that comes late does not reach the network.
  EXPECT_EQ(*check_for_update(app(), db(), *module_),
            updater::failed_state(UpdateErrorKind::Network));
  EXPECT_EQ(server_.hits("/latest.json"), 2);
}

TEST_F(UpdateCommandsTest, NoPendingReleaseFailsAsUnknown) {
  EXPECT_EQ(install_update(app(), *module_, &target_),
            updater::failed_state(UpdateErrorKind::Unknown));
  EXPECT_EQ(phases(update_events()), std::vector<std::string>{"failed"});
}

}  // namespace
}  // namespace km::commands
