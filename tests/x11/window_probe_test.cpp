#include "x11/x11_fixture.h"
// clang-format off
#include <X11/keysym.h>
#include "platform/linux/x11_window_probe.h"
#include "support/temp_dir.h"
#include <filesystem>
// clang-format on

namespace km::platform::x11 {
namespace {

using km::testing::eventually;

class WindowProbeTest : public km::testing::X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (!display_) return;
    auto opened = X11WindowProbe::open();
    ASSERT_TRUE(opened.has_value());
    probe_ = std::move(*opened);
  }
  std::unique_ptr<X11WindowProbe> probe_;
};

TEST_F(WindowProbeTest, ReportsTheActiveWindowsTitleAndProgram) {
  Window first = make_window("Kestrowmark ウィンドウ — 1");
  Window second = make_window("Caf\xE9 latin-1", /*net_wm_name=*/false);

  clear_active();
  EXPECT_EQ(probe_->foreground_window(), std::nullopt);

  set_active(first);
  auto window = probe_->foreground_window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title, "Kestrowmark ウィンドウ — 1");
  EXPECT_EQ(window->app, "test_x11");
  EXPECT_EQ(window->pid, getpid());
  EXPECT_EQ(window->handle, first);

  set_active(second);
  window = probe_->foreground_window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title, "Café latin-1");
  EXPECT_EQ(window->app, "test_x11");
}

TEST_F(WindowProbeTest, SurvivesAnActiveWindowThatIsGone) {
  Window w = make_window("short-lived");
  set_active(w);
  XDestroyWindow(display_, w);
  windows_.clear();
  XSync(display_, False);
  // The root still names the destroyed window: the probe reports it with nothing known
  // instead of ending the process on the X error.
  auto window = probe_->foreground_window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title, "");
  EXPECT_EQ(window->app, "");
}

TEST_F(WindowProbeTest, InvalidUtf8TitleIsRepaired) {
  Window w = make_window("bad \xC3 title \xFF");
  set_active(w);
  auto window = probe_->foreground_window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title, "bad \xEF\xBF\xBD title \xEF\xBF\xBD");
}

TEST_F(WindowProbeTest, AProgramWhoseFileNameIsNotUtf8IsNamedInUtf8) {
  km::testing::TempDir folder;
  auto program = folder.path() / "caf\xE9";  // Latin-1
  std::filesystem::copy_file(KM_X11_CLIENT, program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  km::testing::ClientWindow client("menu", {}, {}, program.string());
  ASSERT_NE(client.window(), 0u);
  set_active(client.window());
  auto window = probe_->foreground_window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->app, "caf\xEF\xBF\xBD");
  EXPECT_EQ(window->pid, client.pid());
}

// Other programs' windows. The pid a window gives is believed only where the X server names the
// same process; a program in a pid namespace of its own (as sandboxes run them) or one that
// lies is named by its window class instead, and has no pid.
TEST_F(WindowProbeTest, NamesAProgramByItsProcessOnlyWhereTheServerAgrees) {
  const std::string own_pid = std::to_string(getpid());
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string app;
    AppSource source;
  };
  const std::vector<Case> cases = {
      {"honest", {"--class", "honest,Honest"}, "km_x11_client", AppSource::Process},
      {"names the test's process",
       {"--class", "xterm,XTerm", "--pid", own_pid},
       "xterm",
       AppSource::WindowClass},
      {"names the first process",
       {"--class", "xterm,XTerm", "--pid", "1"},
       "xterm",
       AppSource::WindowClass},
      {"names no process",
       {"--class", "plain,Plain", "--pid", "none"},
       "plain",
       AppSource::WindowClass},
      {"only a class", {"--class", ",Classy", "--pid", "1"}, "Classy", AppSource::WindowClass},
      {"no class", {"--pid", "1"}, "", AppSource::WindowClass},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    km::testing::ClientWindow client("a window", c.options);
    ASSERT_NE(client.window(), 0u);
    set_active(client.window());
    auto window = probe_->foreground_window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title, "a window");
    EXPECT_EQ(window->app, c.app);
    EXPECT_EQ(window->app_source, c.source);
    EXPECT_EQ(window->pid, c.source == AppSource::Process ? client.pid() : 0);
    // What the server says is reported whatever the window says.
    EXPECT_EQ(window->maker_pid, client.pid());
    EXPECT_EQ(window->maker_app, "km_x11_client");
  }
}

TEST_F(WindowProbeTest, AProgramInAPidNamespaceOfItsOwnIsNamedByItsClass) {
  // The client gives its own pid, as the namespace numbers it (1).
  km::testing::ClientWindow client("sandboxed shell", {"--class", "xterm,XTerm"},
                                   {"unshare", "--pid", "--fork", "--mount-proc", "--kill-child"});
  if (client.window() == 0) GTEST_SKIP() << "pid namespaces cannot be made here";
  set_active(client.window());
  auto window = probe_->foreground_window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->app, "xterm");
  EXPECT_EQ(window->window_class, "XTerm");
  EXPECT_EQ(window->app_source, AppSource::WindowClass);
  EXPECT_EQ(window->pid, 0);
  // The server names its real process, the child of unshare's.
  EXPECT_EQ(window->maker_app, "km_x11_client");
  EXPECT_NE(window->maker_pid, client.pid());
  EXPECT_GT(window->maker_pid, 0);
}

// A client reached over TCP (a program on another machine) has no process the server knows.
TEST(RemoteClientTest, IsNamedByItsClass) {
  if (!km::testing::X11Test::display_set()) GTEST_SKIP() << "no X display; run under run-x11";
  km::testing::OwnXServer server({"-listen", "tcp", "-screen", "0", "320x240x24"});
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  km::testing::ScopedEnv display_env("DISPLAY", server.display());
  km::testing::FakeWindowManager manager;
  ASSERT_TRUE(manager.running());
  std::string remote = "DISPLAY=127.0.0.1" + server.display();
  km::testing::ClientWindow client("remote editor", {"--class", "gvim,Gvim", "--pid", "1"},
                                   {"env", remote});
  ASSERT_NE(client.window(), 0u);
  manager.activate(client.window());
  auto probe = std::move(X11WindowProbe::open()).value();
  auto window = probe->foreground_window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title, "remote editor");
  EXPECT_EQ(window->app, "gvim");
  EXPECT_EQ(window->app_source, AppSource::WindowClass);
  EXPECT_EQ(window->pid, 0);
  EXPECT_EQ(window->maker_pid, 0);
}

TEST_F(WindowProbeTest, IdleTimeGrowsUntilInputArrives) {
  tap_key(XK_Shift_L);
  auto first = probe_->idle_ms();
  ASSERT_TRUE(first.has_value());
  uint32_t before = 0;
  ASSERT_TRUE(eventually([&] {
    before = probe_->idle_ms().value_or(0);
    return before >= *first + 300;
  }));
  tap_key(XK_Shift_L);
  auto after = probe_->idle_ms();
  ASSERT_TRUE(after.has_value());
  EXPECT_LT(*after, before);
}

}  // namespace
}  // namespace km::platform::x11
