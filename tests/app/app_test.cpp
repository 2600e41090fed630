#include "app/app.h"

#include <gtest/gtest.h>

#include "platform/fake/recording_events.h"

namespace km::app {
namespace {

struct Counter {
  int value = 0;
};

TEST(App, StateByTypeAndEvents) {
  auto events = std::make_shared<platform::fake::RecordingEvents>();
  app::App app(events, "/data");
  EXPECT_EQ(app.try_state<Counter>(), nullptr);
  EXPECT_TRUE(app.manage(std::make_shared<Counter>(Counter{1})));
  EXPECT_FALSE(app.manage(std::make_shared<Counter>(Counter{2})));
  EXPECT_EQ(app.try_state<Counter>()->value, 1);
  app.emit("x", {{"a", 1}});
  ASSERT_EQ(events->payloads("x").size(), 1u);
  EXPECT_EQ(events->payloads("x")[0]["a"], 1);
}

}  // namespace
}  // namespace km::app
