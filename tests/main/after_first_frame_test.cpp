// The hold on the start's tasks: nothing before the release, everything once and in order after.
#include "main/after_first_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km::main {
namespace {

TEST(AfterFirstFrame, HeldJobsRunOnceInTheirOrderAndLaterOnesAtOnce) {
  AfterFirstFrame first_frame;
  std::vector<std::string> ran;
  first_frame.defer([&] { ran.push_back("a"); });
  first_frame.defer([&] {
    ran.push_back("b");
    // Handed in while the held jobs run: nothing holds it any more.
    first_frame.defer([&] { ran.push_back("b's own"); });
  });
  first_frame.defer([&] { ran.push_back("c"); });
  EXPECT_TRUE(ran.empty());
  EXPECT_FALSE(first_frame.released());

  first_frame.release();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "b's own", "c"}));
  EXPECT_TRUE(first_frame.released());

  first_frame.release();
  first_frame.defer([&] { ran.push_back("d"); });
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "b's own", "c", "d"}));
}

TEST(AfterFirstFrame, ACancelledHoldRunsNothingHeldOrLater) {
  AfterFirstFrame first_frame;
  int ran = 0;
  first_frame.defer([&] { ++ran; });
  first_frame.cancel();
  first_frame.release();
  first_frame.defer([&] { ++ran; });
  EXPECT_EQ(ran, 0);

  // A job that ends the program stops the ones after it.
  AfterFirstFrame ending;
  ending.defer([&] {
    ++ran;
    ending.cancel();
  });
  ending.defer([&] { ++ran; });
  ending.release();
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace km::main
