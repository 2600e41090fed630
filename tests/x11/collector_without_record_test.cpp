// A real collector on an X server without the RECORD extension, as some remote desktops and
// virtual servers are: windows and away time are recorded all the same, input counts are zero,
// and the reason is logged once.
// clang-format off
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include "support/log_capture.h"
#include "x11/x11_fixture.h"
#include "x11/real_collector.h"
// clang-format on

namespace km::collectors {
namespace {

using km::testing::eventually;
using km::testing::must;

// An Xvfb of the test's own without RECORD, on a display number the server picks as free.
class XServerWithoutRecord {
 public:
  XServerWithoutRecord() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
             "tcp", "-extension", "RECORD", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 30'000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServerWithoutRecord() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  XServerWithoutRecord(const XServerWithoutRecord&) = delete;
  XServerWithoutRecord& operator=(const XServerWithoutRecord&) = delete;

  // Empty when the server did not start.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class CollectorWithoutRecordTest : public km::testing::X11Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
    display_env_.emplace("DISPLAY", server_.display());
    X11Test::SetUp();
  }
  void TearDown() override {
    X11Test::TearDown();
    display_env_.reset();
  }

  XServerWithoutRecord server_;
  std::optional<km::testing::ScopedEnv> display_env_;
};

TEST_F(CollectorWithoutRecordTest, RecordsWindowsAndAwayTimeWithInputCountsOfZero) {
  int opcode = 0;
  int event = 0;
  int error = 0;
  ASSERT_FALSE(XQueryExtension(display_, "RECORD", &opcode, &event, &error))
      << "the server was meant to have no RECORD";
  km::testing::RealCollector collector;
  auto deps = collector.deps();
  ASSERT_TRUE(deps.has_value());

  Window w = make_window("Kestrowmark without RECORD");
  set_active(w);
  km::testing::LogCapture log;
  auto task = must(start_collector(*deps));
  // Ticks come once a second: wait for a window event that two ticks have extended.
  bool extended = eventually([&] {
    auto events = collector.events("kestrowmark-window_XVFB");
    return !events.empty() && events.back().endtime > events.back().starttime;
  });
  // This server has no XTEST either, so no input can be sent: the rows show zeros.
  bool more_rows = eventually([&] { return collector.input_rows().size() >= 3; });
  task.abort();
  ASSERT_TRUE(task.wait_for(km::testing::kEventLimit));

  ASSERT_TRUE(extended) << "nothing was recorded without RECORD";
  EXPECT_TRUE(more_rows);
  EXPECT_EQ(collector.events("kestrowmark-window_XVFB").back().data,
            R"({"app":"test_x11","title":"Kestrowmark without RECORD"})");
  auto away = collector.events("kestrowmark-afk_XVFB");
  ASSERT_FALSE(away.empty());
  EXPECT_EQ(away.back().data, R"({"status":"not-afk"})");
  for (const auto& row : collector.input_rows()) {
    EXPECT_EQ(row.key_count + row.click_count + row.move_px, 0);
  }
  EXPECT_EQ(log.count("input counting is not available (the X server has no RECORD extension)"), 1);
}

}  // namespace
}  // namespace km::collectors
