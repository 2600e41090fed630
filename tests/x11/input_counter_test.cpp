#include "x11/x11_fixture.h"
// clang-format off
#include <X11/keysym.h>
#include "platform/linux/x11_input_counter.h"
// clang-format on

namespace km::platform::x11 {
namespace {

using km::testing::eventually;

class InputCounterTest : public km::testing::X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (!display_) return;
    move_pointer(640, 400);
    auto started = RecordInputCounterFactory().start(counts_);
    ASSERT_TRUE(started.has_value()) << started.error().detail;
    counter_ = std::move(*started);
  }
  void tap(KeySym key) {
    tap_key(key);
    ++keys_sent_;
  }
  // Lets a marker key through and waits until every key sent so far, the marker included, has
  // been counted: the server records in order, so everything sent before it is counted too.
  // Waiting for the count to grow alone could end on a key sent before the marker.
  void settle() {
    tap(XK_Shift_L);
    ASSERT_TRUE(eventually([&] { return counts_->keys.load() >= keys_sent_; }));
    counts_->keys.fetch_sub(1);
    --keys_sent_;
  }
  void restart_counts() {
    counts_->reset();
    keys_sent_ = 0;
  }
  std::shared_ptr<InputCounts> counts_ = std::make_shared<InputCounts>();
  std::unique_ptr<InputCounter> counter_;
  uint64_t keys_sent_ = 0;
};

TEST_F(InputCounterTest, CountsKeyPressesButtonsAndTravel) {
  for (KeySym key : {XK_a, XK_b, XK_c}) tap(key);
  settle();
  EXPECT_EQ(counts_->keys.load(), 3u);

  // The first motion only sets the position.
  move_pointer(50, 100);
  move_pointer(150, 50);
  settle();
  EXPECT_EQ(counts_->move_px.load(), 150u);

  for (unsigned button : {1u, 2u, 3u, 4u, 5u, 8u}) click(button);
  settle();
  EXPECT_EQ(counts_->clicks.load(), 3u) << "left, middle and right only; no wheel, no extras";
}

TEST_F(InputCounterTest, CountsNothingAfterItWasStopped) {
  tap(XK_a);
  settle();
  counter_.reset();
  uint64_t keys = counts_->keys.load();
  EXPECT_EQ(keys, 1u);
  for (KeySym key : {XK_x, XK_y}) tap_key(key);
  move_pointer(10, 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(counts_->keys.load(), keys);
}

TEST_F(InputCounterTest, ARestartForgetsThePointerPosition) {
  move_pointer(100, 100);
  settle();
  counter_.reset();
  restart_counts();
  auto started = RecordInputCounterFactory().start(counts_);
  ASSERT_TRUE(started.has_value());
  counter_ = std::move(*started);
  move_pointer(300, 300);  // would be 400 px if the old position were kept
  move_pointer(310, 300);
  settle();
  EXPECT_EQ(counts_->move_px.load(), 10u);
}

}  // namespace
}  // namespace km::platform::x11
