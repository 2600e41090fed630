#include "control/tray_handlers.h"

#include <gtest/gtest.h>

#include "platform/fake/tray.h"
#include "platform/fake/window.h"

namespace km::control {
namespace {

using Kind = TrayIconEvent::Kind;

TEST(TrayHandlers, OnlyALeftButtonReleaseRaisesTheWindow) {
  struct Case {
    TrayIconEvent event;
    bool raises;
  };
  const Case cases[] = {
      {{Kind::Click, MouseButton::Left, ButtonState::Up}, true},
      {{Kind::Click, MouseButton::Left, ButtonState::Down}, false},
      {{Kind::Click, MouseButton::Right, ButtonState::Up}, false},
      {{Kind::Click, MouseButton::Middle, ButtonState::Up}, false},
      {{Kind::DoubleClick, MouseButton::Left, ButtonState::Up}, false},
      {{Kind::Enter, MouseButton::Left, ButtonState::Up}, false},
      {{Kind::Move, MouseButton::Left, ButtonState::Up}, false},
      {{Kind::Leave, MouseButton::Left, ButtonState::Up}, false},
  };
  for (const auto& c : cases) {
    auto window = std::make_shared<platform::fake::FakeWindow>();
    window->hide();
    window->minimize();
    app::App app(nullptr, "/data");
    app.manage<platform::MainWindow>(window);
    on_tray_icon_click(app, c.event);
    EXPECT_EQ(window->raises(), c.raises ? 1 : 0);
    EXPECT_EQ(window->visible(), c.raises);
    EXPECT_EQ(window->minimized(), !c.raises);
  }
  app::App without_window(nullptr, "/data");
  on_tray_icon_click(without_window, {Kind::Click, MouseButton::Left, ButtonState::Up});
}

TEST(TrayHandlers, RefreshFollowsTheRecordingFlag) {
  app::App app(nullptr, "/data");
  refresh_tray(app, true);  // no icon yet: nothing to do
  auto icon = std::make_shared<platform::fake::FakeTrayIcon>();
  app.manage<platform::TrayIcon>(icon);
  refresh_tray(app, true);
  EXPECT_EQ(icon->recording_image(), true);
  refresh_tray(app, false);
  EXPECT_EQ(icon->recording_image(), false);
}

}  // namespace
}  // namespace km::control
