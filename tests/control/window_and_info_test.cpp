#include <gtest/gtest.h>

#include "app/app_config.h"
#include "app/app_info.h"
#include "control/window_events.h"
#include "ipc/command_table.h"
#include "platform/fake/recording_events.h"
#include "platform/fake/window.h"
#include "updater/configured.h"

namespace km::control {
namespace {

TEST(WindowEvents, CloseHidesInsteadOfClosing) {
  platform::fake::FakeWindow window;
  EXPECT_TRUE(on_main_window_event(window, WindowEvent::CloseRequested));
  EXPECT_FALSE(window.visible());
  EXPECT_FALSE(on_main_window_event(window, WindowEvent::Other));
  EXPECT_EQ(window.calls(), std::vector<std::string>{"hide"});
}

TEST(WindowEvents, CloseIsCancelledEvenWhenHidingFails) {
  platform::fake::FakeWindow window;
  window.fail_hide();
  EXPECT_TRUE(on_main_window_event(window, WindowEvent::CloseRequested));
  EXPECT_TRUE(window.visible());
}

TEST(WindowEvents, RaiseUnminimisesShowsAndFocusesInOrder) {
  auto window = std::make_shared<platform::fake::FakeWindow>();
  raise_main_window(nullptr);  // no window: nothing happens
  window->hide();
  window->minimize();
  raise_main_window(window.get());
  EXPECT_EQ(window->calls(), (std::vector<std::string>{"hide", "unminimize", "show", "focus"}));
  EXPECT_TRUE(window->visible());
  EXPECT_FALSE(window->minimized());
  EXPECT_TRUE(window->focused());
}

TEST(AppInfo, ByteExactThroughTheDispatcher) {
  auto app = std::make_shared<app::App>(nullptr, "/data");
  ipc::Dispatcher dispatcher(app, ipc::build_command_table(), nullptr);
  auto answer_of = [&](const char* name) {
    std::vector<ipc::Answer> answers;
    dispatcher.dispatch(
        {name, ipc::JsonText{"{}"}, {"main", "kestrowmark://app/index.html"}, [&](ipc::Answer a) {
           answers.push_back(a);
         }});
    EXPECT_EQ(answers.size(), 1u);
    return answers.at(0);
  };
  EXPECT_EQ(answer_of("get_app_info").body, R"({"name":"Kestrowmark","version":"1.0.2"})");
  EXPECT_EQ(answer_of("get_external_links").body,
            R"({"kofiUrl":"https://ko-fi.com/kestrowmark",)"
            R"("changelogUrl":"https://github.com/kestrowmark/kestrowmark/releases"})");
}

TEST(AppConfig, IdentityWindowAndPolicy) {
  const app::AppConfig& config = app::app_config();
  EXPECT_EQ(config.product_name, "Kestrowmark");
  EXPECT_EQ(config.version, "1.0.2");
  EXPECT_EQ(config.identifier, app::kAppIdentifier);
  EXPECT_EQ(config.window.label, "main");
  EXPECT_EQ(config.window.width, 1100);
  EXPECT_EQ(config.window.height, 720);
  EXPECT_FALSE(config.window.drag_drop_enabled);
  EXPECT_FALSE(config.window.center);
  EXPECT_EQ(config.asset_scope, std::vector<std::string_view>{"$APPDATA/screenshots/**"});
  EXPECT_EQ(app::csp_header_value(config.csp),
            "default-src 'self'; connect-src kestrowmark-ipc: kestrowmark-ipc://ipc; "
            "img-src 'self' kestrowmark-asset: kestrowmark-asset://localhost data:; "
            "style-src 'self' 'unsafe-inline'");
  // The development server appears only in the development policy.
  EXPECT_EQ(app::csp_header_value(config.csp).find("1420"), std::string::npos);
  EXPECT_NE(app::csp_header_value(config.development_csp).find("ws://localhost:1420"),
            std::string::npos);
  EXPECT_EQ(config.plugins["deep-link"].dump(), R"({"desktop":{"schemes":["kestrowmark"]}})");
}

TEST(AppConfig, ThisBuildHasNoUpdateFeed) {
  EXPECT_FALSE(updater::updater_configured(app::app_config().plugins));
}

}  // namespace
}  // namespace km::control
