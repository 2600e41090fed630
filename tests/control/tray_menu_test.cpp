// The tray menu while another program holds the database file: the handler (on the main thread
// in the program) hands the items that take the database over and returns at once, and they
// apply in the order they were clicked once the file is free.
#include "control/tray_menu.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/fake/window.h"
#include "support/collector_fixture.h"

namespace km::control {
namespace {

using km::testing::must;

using TrayMenuTest = km::testing::CollectorFixture;

TEST_F(TrayMenuTest, ItemsWhileTheDatabaseIsHeldLeaveTheCallerAndApplyInOrderOnceItIsFree) {
  auto exit = std::make_shared<platform::fake::FakeExitRequest>();
  exit_ = exit;
  auto window = std::make_shared<platform::fake::FakeWindow>();
  window->hide();
  window->minimize();
  window_ = window;
  auto other = must(sqlite::Connection::open(data_dir() / "kestrowmark.db"));
  ASSERT_TRUE(other.execute("BEGIN EXCLUSIVE"));

  std::vector<std::function<void()>> handed;
  DatabaseWork post = [&](std::function<void()> job) { handed.push_back(std::move(job)); };
  on_tray_menu_event(shared_control(), "toggle", clock_, post);
  on_tray_menu_event(shared_control(), "toggle", clock_, post);
  on_tray_menu_event(shared_control(), "show_window", clock_, post);
  on_tray_menu_event(shared_control(), "quit", clock_, post);
  // The two switches wait for the file; showing the window and quitting take nothing from it
  // and happen at once.
  EXPECT_EQ(handed.size(), 2u);
  EXPECT_TRUE(events_->payloads("recording-changed").empty());
  EXPECT_EQ(window->raises(), 1);
  EXPECT_TRUE(window->visible());
  EXPECT_FALSE(window->minimized());
  EXPECT_EQ(exit->codes(), std::vector<int>{0});

  // The line's task runs them in turn, the first one waiting for the file.
  std::thread line([&] {
    for (auto& job : handed) job();
  });
  ASSERT_TRUE(other.execute("ROLLBACK"));
  line.join();
  // Each switch reads the flag as the one before left it: on, then off again.
  EXPECT_EQ(events_->payloads("recording-changed"), (std::vector<nlohmann::json>{true, false}));
  EXPECT_EQ(setting("recording_enabled"), "false");
}

}  // namespace
}  // namespace km::control
