// A real collector on an X server without the RECORD extension, as some remote desktops and
// virtual servers are: windows and away time are recorded all the same, input counts are zero,
// and the reason is logged once.
// clang-format off
#include <gtest/gtest.h>
#include "support/log_capture.h"
#include "x11/x11_fixture.h"
#include "x11/real_collector.h"
// clang-format on

namespace km::collectors {
namespace {

using km::testing::eventually;
using km::testing::must;

class CollectorWithoutRecordTest : public km::testing::X11Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
    display_env_.emplace("DISPLAY", server_.display());
    X11Test::SetUp();
  }
  void TearDown() override {
    X11Test::TearDown();
    display_env_.reset();
  }

  km::testing::OwnXServer server_{{"-screen", "0", "640x480x24", "-extension", "RECORD"}};
  std::optional<km::testing::ScopedEnv> display_env_;
};

TEST_F(CollectorWithoutRecordTest, RecordsWindowsAndAwayTimeWithInputCountsOfZero) {
  int opcode = 0;
  int event = 0;
  int error = 0;
  ASSERT_FALSE(XQueryExtension(display_, "RECORD", &opcode, &event, &error))
      << "the server was meant to have no RECORD";
  km::testing::RealCollector collector;
  auto deps = collector.deps();
  ASSERT_TRUE(deps.has_value());

  Window w = make_window("Kestrowmark without RECORD");
  set_active(w);
  km::testing::LogCapture log;
  auto task = must(start_collector(*deps));
  // Ticks come once a second: wait for a window event that two ticks have extended.
  bool extended = eventually([&] {
    auto events = collector.events("kestrowmark-window_XVFB");
    return !events.empty() && events.back().endtime > events.back().starttime;
  });
  // This server has no XTEST either, so no input can be sent: the rows show zeros.
  bool more_rows = eventually([&] { return collector.input_rows().size() >= 3; });
  task.abort();
  ASSERT_TRUE(task.wait_for(km::testing::kEventLimit));

  ASSERT_TRUE(extended) << "nothing was recorded without RECORD";
  EXPECT_TRUE(more_rows);
  EXPECT_EQ(collector.events("kestrowmark-window_XVFB").back().data,
            R"({"app":"test_x11","title":"Kestrowmark without RECORD"})");
  auto away = collector.events("kestrowmark-afk_XVFB");
  ASSERT_FALSE(away.empty());
  EXPECT_EQ(away.back().data, R"({"status":"not-afk"})");
  for (const auto& row : collector.input_rows()) {
    EXPECT_EQ(row.key_count + row.click_count + row.move_px, 0);
  }
  EXPECT_EQ(log.count("input counting is not available (the X server has no RECORD extension)"), 1);
}

}  // namespace
}  // namespace km::collectors
