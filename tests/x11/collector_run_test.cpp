// A real collector run on the test's X server: the database fills with the active window.
// clang-format off
#include <gtest/gtest.h>
#include "collectors/runner.h"
#include "platform/linux/linux_probes.h"
#include "platform/fake/recording_events.h"
#include "app/app_state.h"
#include "app/db.h"
#include "model/database.h"
#include "storage/event_repo.h"
#include "storage/input_metrics_repo.h"
#include "storage/settings_repo.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"
#include "x11/x11_fixture.h"
#include <X11/keysym.h>
// clang-format on

namespace km::collectors {
namespace {

using km::testing::eventually;
using km::testing::must;

class CollectorRunTest : public km::testing::X11Test {};

TEST_F(CollectorRunTest, FillsTheDatabaseWithTheActiveWindow) {
  km::testing::TempDir data;
  km::testing::ScopedEnv device("COMPUTERNAME", "XVFB");
  auto db = std::make_shared<app::Db>(must(model::open_database(data.path())));
  {
    auto guard = db->lock();
    must(storage::set_setting(guard.conn(), "collect_interval", "1"));
  }
  auto app =
      std::make_shared<app::App>(std::make_shared<platform::fake::RecordingEvents>(), data.path());
  auto probes = platform::x11::make_linux_probes();
  ASSERT_TRUE(probes.has_value());
  CollectorDeps deps{app.get(), db, std::make_shared<app::AppState>(),
                     std::make_shared<platform::Probes>(*probes), platform::Timing{}};

  Window w = make_window("Kestrowmark collector run");
  set_active(w);
  auto task = must(start_collector(deps));

  auto window_events = [&] {
    auto guard = db->lock();
    return must(storage::events_of_bucket(guard.conn(), "kestrowmark-window_XVFB"));
  };
  // Ticks come once a second: wait for one event that two ticks have extended.
  bool extended = eventually([&] {
    auto events = window_events();
    return !events.empty() && events.back().endtime > events.back().starttime;
  });
  for (KeySym key : {XK_a, XK_b, XK_c}) tap_key(key);
  auto typed = [&] {
    auto guard = db->lock();
    int64_t keys = 0;
    for (const auto& row : must(storage::input_metrics_between(guard.conn(), 0, INT64_MAX))) {
      keys += row.key_count;
    }
    return keys;
  };
  bool counted = eventually([&] { return typed() >= 3; });
  task.abort();
  ASSERT_TRUE(task.wait_for(km::testing::kEventLimit));

  ASSERT_TRUE(extended);
  EXPECT_TRUE(counted);
  auto events = window_events();
  EXPECT_EQ(events.back().data, R"({"app":"test_x11","title":"Kestrowmark collector run"})");
  auto guard = db->lock();
  auto away = must(storage::events_of_bucket(guard.conn(), "kestrowmark-afk_XVFB"));
  ASSERT_FALSE(away.empty());
  EXPECT_EQ(away.back().data, R"({"status":"not-afk"})");
}

}  // namespace
}  // namespace km::collectors
