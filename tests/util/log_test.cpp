#include <gtest/gtest.h>

#include "util/log.h"

namespace km::log {
namespace {

TEST(LogFacade, WarningsAndErrorsGoToStandardErrorOneLineEach) {
  EXPECT_EQ(stderr_line(Level::Warn, "kestrowmark_lib::sync::scheduler", "a\nb\r\nc"),
            "WARN kestrowmark_lib::sync::scheduler: a b  c\n");
  EXPECT_EQ(stderr_line(Level::Error, "t", "x"), "ERROR t: x\n");

  auto previous = set_log_sink({});
  ::testing::internal::CaptureStderr();
  warn("t", "first\nline");
  info("t", "dropped");
  error("t", "second");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "WARN t: first line\nERROR t: second\n");
  set_log_sink(std::move(previous));
}

}  // namespace
}  // namespace km::log
