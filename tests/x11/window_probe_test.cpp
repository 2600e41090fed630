#include "x11/x11_fixture.h"
// clang-format off
#include <X11/keysym.h>
#include "platform/linux/x11_window_probe.h"
#include "support/temp_dir.h"
#include <signal.h>
#include <sys/wait.h>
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
  std::filesystem::copy_file("/bin/sleep", program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  Window w = make_window("menu");
  long pid = child;
  XChangeProperty(display_, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XSync(display_, False);
  set_active(w);
  std::optional<ForegroundWindow> window;
  bool named = eventually([&] {
    window = probe_->foreground_window();
    return window && !window->app.empty() && window->app != "test_x11";
  });
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(named);
  EXPECT_EQ(window->app, "caf\xEF\xBF\xBD");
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
