// A real collector run on the test's X server: the database fills with the active window.
// clang-format off
#include "x11/x11_fixture.h"
#include "x11/real_collector.h"
#include <X11/keysym.h>
// clang-format on

namespace km::collectors {
namespace {

using km::testing::eventually;
using km::testing::must;

class CollectorRunTest : public km::testing::X11Test {};

TEST_F(CollectorRunTest, FillsTheDatabaseWithTheActiveWindow) {
  km::testing::RealCollector collector;
  auto deps = collector.deps();
  ASSERT_TRUE(deps.has_value());

  Window w = make_window("Kestrowmark collector run");
  set_active(w);
  auto task = must(start_collector(*deps));

  // Ticks come once a second: wait for one event that two ticks have extended.
  bool extended = eventually([&] {
    auto events = collector.events("kestrowmark-window_XVFB");
    return !events.empty() && events.back().endtime > events.back().starttime;
  });
  for (KeySym key : {XK_a, XK_b, XK_c}) tap_key(key);
  auto typed = [&] {
    int64_t keys = 0;
    for (const auto& row : collector.input_rows()) keys += row.key_count;
    return keys;
  };
  bool counted = eventually([&] { return typed() >= 3; });
  task.abort();
  ASSERT_TRUE(task.wait_for(km::testing::kEventLimit));

  ASSERT_TRUE(extended);
  EXPECT_TRUE(counted);
  EXPECT_EQ(collector.events("kestrowmark-window_XVFB").back().data,
            R"({"app":"test_x11","title":"Kestrowmark collector run"})");
  auto away = collector.events("kestrowmark-afk_XVFB");
  ASSERT_FALSE(away.empty());
  EXPECT_EQ(away.back().data, R"({"status":"not-afk"})");
}

// Programs whose windows give a pid that names another process here (as those in a pid
// namespace of their own do): an excluded terminal stays out of the record, and a browser window
// whose privacy cannot be judged is recorded by its program only, never photographed.
TEST_F(CollectorRunTest, SandboxedProgramsAreNamedByTheirClassForRulesAndPrivacy) {
  km::testing::RealCollector collector;
  collector.set("screenshot_enabled", "true");
  collector.set("screenshot_interval", "5");
  collector.set("screenshot_scope", "active_window");
  collector.set("exclude_rules", R"([{"field":"app","match_type":"contains","value":"xterm"}])");
  auto deps = collector.deps();
  ASSERT_TRUE(deps.has_value());
  km::testing::ClientWindow terminal("root@host: secret plans",
                                     {"--class", "xterm,XTerm", "--pid", "1"});
  km::testing::ClientWindow browser("My Bank - Chromium",
                                    {"--class", "chromium,Chromium", "--pid", "1"});
  ASSERT_NE(terminal.window(), 0u);
  ASSERT_NE(browser.window(), 0u);

  set_active(terminal.window());
  auto task = must(start_collector(*deps));
  auto ticks_seen = [&](int64_t ticks) {
    auto away = collector.events("kestrowmark-afk_XVFB");
    return !away.empty() && away.back().endtime - away.front().starttime >= ticks;
  };
  bool ticked = eventually([&] { return ticks_seen(2); });
  auto while_terminal = collector.events("kestrowmark-window_XVFB");

  set_active(browser.window());
  bool recorded = eventually([&] {
    auto events = collector.events("kestrowmark-window_XVFB");
    return !events.empty() && events.back().endtime - events.back().starttime >= 2;
  });
  task.abort();
  ASSERT_TRUE(task.wait_for(km::testing::kEventLimit));

  ASSERT_TRUE(ticked);
  EXPECT_TRUE(while_terminal.empty()) << while_terminal.front().data;
  ASSERT_TRUE(recorded);
  for (const auto& event : collector.events("kestrowmark-window_XVFB")) {
    EXPECT_EQ(event.data, R"({"app":"chromium","title":""})");
  }
  EXPECT_TRUE(collector.events("kestrowmark-web_XVFB").empty());
  EXPECT_TRUE(collector.screenshots().empty());
}

}  // namespace
}  // namespace km::collectors
