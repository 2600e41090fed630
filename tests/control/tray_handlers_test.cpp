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
    on_tray_icon_click(window.get(), c.event);
    EXPECT_EQ(window->raises(), c.raises ? 1 : 0);
    EXPECT_EQ(window->visible(), c.raises);
    EXPECT_EQ(window->minimized(), !c.raises);
  }
  on_tray_icon_click(nullptr, {Kind::Click, MouseButton::Left, ButtonState::Up});
}

TEST(TrayHandlers, RefreshFollowsTheRecordingFlagInTheLanguage) {
  refresh_tray(nullptr, true, util::Lang::En);  // no icon yet: nothing to do
  auto icon = std::make_shared<platform::fake::FakeTrayIcon>();
  refresh_tray(icon.get(), true, util::Lang::De);
  EXPECT_EQ(icon->recording_image(), true);
  EXPECT_EQ(icon->image_description(), "Aufnahme läuft");
  refresh_tray(icon.get(), false, util::Lang::Ja);
  EXPECT_EQ(icon->recording_image(), false);
  EXPECT_EQ(icon->image_description(), "記録していません");
}

}  // namespace
}  // namespace km::control
