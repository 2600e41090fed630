// The host's callbacks run inside the toolkit's C frames: an exception from their body must end
// as a logged error and the callback's own failure answer, never as the end of the program.
#include "shell/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "shell/main_thread.h"
#include "support/log_capture.h"

namespace km::shell {
namespace {

TEST(Guarded, AThrowingBodyIsLoggedAndAnsweredByItsFailurePath) {
  testing::LogCapture log;
  std::string handed;
  const int answer = guarded(
      "a call of the page", []() -> int { throw std::runtime_error("type must be boolean"); },
      [&](std::string_view failure) {
        handed = failure;
        return 7;
      });
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(handed, "type must be boolean");
  EXPECT_TRUE(log.contains("a call of the page failed: type must be boolean"));

  // An exception of no known type, and a failure path that throws as well: the answer is then
  // the value-initialised one, and both are logged.
  const int fallen = guarded(
      "serving the page", []() -> int { throw 42; },
      [](std::string_view) -> int { throw std::runtime_error("no answer either"); });
  EXPECT_EQ(fallen, 0);
  EXPECT_TRUE(log.contains("serving the page failed: unknown exception"));
  EXPECT_TRUE(log.contains("serving the page failed: no answer either"));

  // A body that does not throw is the answer, and nothing is logged for it.
  const size_t before = log.records().size();
  EXPECT_EQ(guarded("showing the window", [] { return 3; }), 3);
  EXPECT_EQ(log.records().size(), before);
}

TEST(Guarded, WorkQueuedForTheMainThreadThatThrowsLeavesTheLoopRunning) {
  testing::LogCapture log;
  bool next_ran = false;
  run_on_main([] { throw std::runtime_error("settling failed"); });
  run_on_main([&] { next_ran = true; });
  serve_main_until([&] { return next_ran; });
  EXPECT_TRUE(log.contains("work queued for the main thread failed: settling failed"));
}

}  // namespace
}  // namespace km::shell
