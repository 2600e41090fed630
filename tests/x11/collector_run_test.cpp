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

}  // namespace
}  // namespace km::collectors
