#include "x11/x11_fixture.h"
// clang-format off
#include <X11/keysym.h>
#include "platform/linux/x11_input_counter.h"
// clang-format on
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

#include "support/sanitized.h"
#include "support/temp_dir.h"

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

// An X server on TCP that answers a start's first connection only after 3.5 s, by hanging up:
// slower than the counter's start waits for, so every start gives up on its thread, which ends
// a little later.
class SlowDisplay {
 public:
  SlowDisplay() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (display_ = 57; display_ < 90; ++display_) {
      address.sin_port = htons(static_cast<uint16_t>(6000 + display_));
      if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
    }
    listen(listener_, 8);
    server_ = std::jthread([this](std::stop_token stop) {
      // A start opens two connections in a row: the first is held, the second refused at once.
      for (int n = 0; !stop.stop_requested(); ++n) {
        int client = accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        for (int i = 0; n % 2 == 0 && i < 35 && !stop.stop_requested(); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        close(client);
      }
    });
  }
  ~SlowDisplay() {
    server_.request_stop();
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
  }
  std::string name() const { return "127.0.0.1:" + std::to_string(display_); }

 private:
  int listener_ = -1;
  int display_ = 0;
  std::jthread server_;
};

// The thread stacks the C library has mapped, those of running, ended and cached threads alike:
// each is an anonymous mapping of the default stack size right above its guard page. Counted
// rather than measured as address space, which also grows by a 64 MiB malloc arena whenever a
// new thread finds every arena in use.
int thread_stacks() {
  pthread_attr_t defaults;
  size_t stack_size = 0;
  if (pthread_getattr_default_np(&defaults) != 0) return -1;
  pthread_attr_getstacksize(&defaults, &stack_size);
  pthread_attr_destroy(&defaults);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int stacks = 0;
  uintptr_t guard_end = 0;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device;
    uint64_t inode = 0;
    fields >> range >> perms >> offset >> device >> inode;
    const auto dash = range.find('-');
    const uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (perms == "rw-p" && inode == 0 && start == guard_end && end - start == stack_size) ++stacks;
    guard_end = perms == "---p" ? end : 0;
  }
  return stacks;
}

// Retries against a display slower than the start's wait: each abandoned thread is joined once
// it has ended, so the retries reuse its stack instead of keeping 8 MiB of address space each.
TEST(InputCounterStart, RetriesAgainstASlowDisplayDoNotKeepTheirThreads) {
  SlowDisplay slow;
  km::testing::ScopedEnv display("DISPLAY", slow.name());
  auto counts = std::make_shared<InputCounts>();
  RecordInputCounterFactory factory;
  auto start = [&] {
    auto started = factory.start(counts);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().detail, "the input thread did not start in time");
  };
  for (int i = 0; i < 3; ++i) start();
  const int before = thread_stacks();
  for (int i = 0; i < 4; ++i) start();
  // AddressSanitizer lays out the memory of its threads in its own way, beside their stacks and
  // merged with them: the release build's run holds the bound.
  if (km::testing::kSanitized) return;
  ASSERT_GT(before, 0);
  // Two threads are always left waiting for the display, and the timing may leave one more.
  EXPECT_LE(thread_stacks() - before, 1) << "four more abandoned starts would keep four stacks";
}

}  // namespace
}  // namespace km::platform::x11
