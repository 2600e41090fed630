#include "http_download/download.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/file_host.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace km::http {
namespace {

using km::testing::FileHost;
using km::testing::HostedFile;

std::string pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct DownloadTest : ::testing::Test {
  km::testing::TempDir dir;
  FileHost host;
  std::string content = pattern(300'000);
  std::filesystem::path file = dir.path() / "f.bin";

  DownloadRequest request(std::string path, uint64_t resume_from = 0) {
    DownloadRequest r;
    r.url = host.base_url() + path;
    r.file = file;
    r.resume_from = resume_from;
    r.max_file_bytes = content.size();
    return r;
  }
};

TEST_F(DownloadTest, FreshDownloadWritesTheBodyAndReportsGrowingSizes) {
  host.put("/f", {.content = content});
  std::vector<uint64_t> sizes;
  auto r = request("/f");
  r.on_progress = [&](uint64_t n) { sizes.push_back(n); };
  auto got = download_to_file(r);
  ASSERT_TRUE(got) << describe(got.error());
  EXPECT_EQ(got->status, 200);
  EXPECT_FALSE(got->appended);
  EXPECT_EQ(got->file_bytes, content.size());
  EXPECT_EQ(read_file(file), content);
  ASSERT_FALSE(sizes.empty());
  EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
  EXPECT_EQ(sizes.back(), content.size());
  ASSERT_EQ(host.requests().size(), 1u);
  EXPECT_FALSE(host.requests()[0].range);
}

// A resume asks for the rest; 206 appends, a host that ignores the range restarts the file,
// and a redirect keeps the range.
TEST_F(DownloadTest, ResumeAppendsOnPartialAnswerAndRestartsOnFullAnswer) {
  struct Case {
    const char* name;
    HostedFile hosted;
    const char* path;
    bool appended;
  };
  std::vector<Case> cases = {
      {"honours range", {.content = content}, "/f", true},
      {"ignores range", {.content = content, .ignore_range = true}, "/f", false},
      {"redirected", {.content = content}, "/moved", true},
  };
  host.put("/moved", {.redirect_to = "/f"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.put("/f", c.hosted);
    write_file(file, std::string_view(content).substr(0, 1000));
    std::vector<uint64_t> sizes;
    auto r = request(c.path, 1000);
    r.on_progress = [&](uint64_t n) { sizes.push_back(n); };
    auto got = download_to_file(r);
    ASSERT_TRUE(got) << describe(got.error());
    EXPECT_EQ(got->appended, c.appended);
    EXPECT_EQ(read_file(file), content);
    ASSERT_FALSE(sizes.empty());
    if (c.appended) {
      EXPECT_GT(sizes.front(), 1000u);
    }
    auto last = host.requests().back();
    EXPECT_EQ(last.path, "/f");
    EXPECT_EQ(last.range, "bytes=1000-");
  }
}

// Refusals leave the file as it was: statuses, a 206 from the wrong place, too many bytes.
TEST_F(DownloadTest, RefusedAnswersLeaveTheFileAlone) {
  struct Case {
    const char* name;
    HostedFile hosted;
    uint64_t resume_from;
    DownloadErrorKind kind;
    long status;
  };
  std::vector<Case> cases = {
      {"404", {.status = 404}, 1000, DownloadErrorKind::HttpStatus, 404},
      {"416", {.status = 416}, 1000, DownloadErrorKind::HttpStatus, 416},
      {"500 fresh", {.status = 500}, 0, DownloadErrorKind::HttpStatus, 500},
      {"206 elsewhere",
       {.content = content, .range_shift = -10},
       1000,
       DownloadErrorKind::BadRange,
       206},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.put("/f", c.hosted);
    write_file(file, "kept");
    auto got = download_to_file(request("/f", c.resume_from));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind);
    EXPECT_EQ(got.error().status, c.status);
    EXPECT_EQ(read_file(file), "kept");
  }
}

TEST_F(DownloadTest, StopsAsSoonAsTheBodyOutgrowsTheLimit) {
  host.put("/f", {.content = content, .extra_bytes = 200'000});
  auto got = download_to_file(request("/f"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, DownloadErrorKind::TooLarge);
  EXPECT_LE(std::filesystem::file_size(file), content.size());
}

TEST_F(DownloadTest, CancelWakesAStalledTransfer) {
  host.put("/f", {.content = content, .chunk_bytes = 4096, .stall_after = 8192});
  std::stop_source cancel;
  auto r = request("/f");
  std::atomic<bool> stalled{false};
  r.on_progress = [&](uint64_t n) {
    if (n >= 8192) stalled = true;
  };
  std::jthread other([&] {
    // Nothing arrives after the stall: the stop must wake the wait by itself.
    km::testing::eventually([&] { return stalled.load(); });
    cancel.request_stop();
  });
  auto got = download_to_file(r, cancel.get_token());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, DownloadErrorKind::Cancelled);
  EXPECT_EQ(read_file(file), content.substr(0, 8192));
}

// Transport errors also say what kept the bytes away, so that callers can tell the user.
TEST_F(DownloadTest, StallLimitAndRefusedConnectionAreTransportErrors) {
  host.put("/f", {.content = content, .stall_after = 0});
  auto r = request("/f");
  r.stall_timeout = std::chrono::seconds(1);
  auto stalled = download_to_file(r);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind, DownloadErrorKind::Transport);
  EXPECT_FALSE(stalled.error().message.empty());
  EXPECT_EQ(stalled.error().cause, NetworkCause::TimedOut);

  DownloadRequest nowhere = request("/f");
  nowhere.url = "http://127.0.0.1:1/f";
  auto refused = download_to_file(nowhere);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, DownloadErrorKind::Transport);
  EXPECT_EQ(refused.error().cause, NetworkCause::Refused);

  host.put("/f", {.content = content, .close_after = 50'000});
  auto broken = download_to_file(request("/f"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, DownloadErrorKind::Transport);
  EXPECT_EQ(broken.error().cause, NetworkCause::Interrupted) << broken.error().message;
}

// A name under ".invalid" never resolves, with or without a network.
TEST_F(DownloadTest, AHostNameThatDoesNotResolveIsHostUnknown) {
  DownloadRequest nowhere = request("/f");
  nowhere.url = "http://no-such-host.invalid/f";
  auto unknown = download_to_file(nowhere);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, DownloadErrorKind::Transport);
  EXPECT_EQ(unknown.error().cause, NetworkCause::HostUnknown) << unknown.error().message;
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace km::http

namespace km::http {
namespace {

// What the updater needs of a download: its own headers, the announced length beside the
// progress, and the body in a descriptor it opened itself (left open for it to finish).
TEST_F(DownloadTest, SendsHeadersReportsTheAnnouncedLengthAndWritesToAGivenDescriptor) {
  host.put("/f", {.content = content, .chunk_bytes = 100'000});
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  auto r = request("/f");
  r.file.clear();
  r.fd = fd;
  r.user_agent = "test-agent/1";
  r.accept = "application/octet-stream";
  std::vector<std::pair<uint64_t, std::optional<uint64_t>>> progress;
  r.on_body_progress = [&](uint64_t bytes, std::optional<uint64_t> announced) {
    progress.emplace_back(bytes, announced);
  };
  auto got = download_to_file(r);
  ASSERT_TRUE(got) << describe(got.error());
  EXPECT_EQ(got->file_bytes, content.size());
  EXPECT_EQ(::write(fd, "!", 1), 1) << "the caller's descriptor stays open";
  ::close(fd);
  EXPECT_EQ(read_file(file), content + "!");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().first, content.size());
  for (const auto& [bytes, announced] : progress) EXPECT_EQ(announced, content.size());
  auto seen = host.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].user_agent, "test-agent/1");
  EXPECT_EQ(seen[0].accept, "application/octet-stream");
}

TEST_F(DownloadTest, AnHttpsOnlyRequestFetchesNothingOverPlainHttp) {
  host.put("/f", {.content = content});
  auto r = request("/f");
  r.https_only = true;
  auto got = download_to_file(r);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, DownloadErrorKind::Transport);
  EXPECT_TRUE(host.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace km::http
