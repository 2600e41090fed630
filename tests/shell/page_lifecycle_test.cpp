// The page's life off the display: a fake web view and window that write down what they are
// asked, and a clock that moves only when told, driven through sequences of what happens to the
// window and the page.
#include "shell/page_lifecycle.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "shell/page_server.h"
#include "support/log_capture.h"

namespace km::shell {

void PrintTo(PageState state, std::ostream* out) {
  constexpr const char* kNames[] = {"Loading", "Painted", "Reloading", "Released", "Stopped"};
  *out << kNames[static_cast<int>(state)];
}

namespace {

using std::chrono::milliseconds;

class FakeView final : public PageView {
 public:
  explicit FakeView(std::vector<std::string>& log) : log_(log) {}

  bool window_visible() const override { return visible; }
  void run_script(const std::string& script) override { scripts.push_back(script); }
  PaintWatch watch_paint(std::function<void(bool painted)> answered) override {
    watches_[++next_] = std::move(answered);
    return next_;
  }
  void cancel_paint_watch(PaintWatch watch) override {
    watches_.erase(watch);
    pings_.erase(watch);
  }
  PaintWatch ping(std::function<void()> answered) override {
    pings_[++next_] = std::move(answered);
    return next_;
  }
  void reload() override { log_.push_back("reload"); }
  void end_process() override { log_.push_back("end process"); }
  void show_notice(PageNoticeKind kind) override {
    constexpr const char* kNotices[] = {"notice loading", "notice stopped", "notice not answering"};
    log_.push_back(kNotices[static_cast<int>(kind)]);
  }
  void hide_notice() override { log_.push_back("hide notice"); }

  // The page answers every question out: it painted, or it went before it did.
  void answer(bool painted) {
    auto watches = std::exchange(watches_, {});
    for (auto& [id, answered] : watches) answered(painted);
  }
  // The process answers every ping out.
  void answer_pings() {
    auto pings = std::exchange(pings_, {});
    for (auto& [id, answered] : pings) answered();
  }
  size_t watches_out() const { return watches_.size() + pings_.size(); }

  bool visible = true;
  std::vector<std::string> scripts;

 private:
  std::vector<std::string>& log_;
  std::map<PaintWatch, std::function<void(bool)>> watches_;
  std::map<PaintWatch, std::function<void()>> pings_;
  PaintWatch next_ = 0;
};

class FakeTimers final : public PageTimers {
 public:
  milliseconds now() const override { return now_; }
  Timer start(milliseconds delay, std::function<void()> fire) override {
    pending_[++next_] = {now_ + delay, std::move(fire)};
    return next_;
  }
  void cancel(Timer timer) override { pending_.erase(timer); }

  // Moves the clock on, firing each timer that falls due on the way, in their order.
  void advance(milliseconds by) {
    const milliseconds until = now_ + by;
    while (true) {
      auto due = pending_.end();
      for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->second.at <= until && (due == pending_.end() || it->second.at < due->second.at)) {
          due = it;
        }
      }
      if (due == pending_.end()) break;
      now_ = due->second.at;
      auto fire = std::move(due->second.fire);
      pending_.erase(due);
      fire();
    }
    now_ = until;
  }
  size_t pending() const { return pending_.size(); }

 private:
  struct Pending {
    milliseconds at;
    std::function<void()> fire;
  };
  milliseconds now_{1'000'000};
  std::map<Timer, Pending> pending_;
  Timer next_ = 0;
};

constexpr milliseconds kReleaseAfter{30'000};

struct Page {
  explicit Page(milliseconds release_after = kReleaseAfter) : release_after(release_after) {}

  milliseconds release_after;
  std::vector<std::string> log;
  FakeView view{log};
  FakeTimers timers;
  PageLifecycle lifecycle{PageLifecycleConfig{.release_after = release_after}, view, timers,
                          [this] { log.push_back("first frame"); }};

  // One step of a sequence, by its word: "loaded", "painted", "gone" (the page went before it
  // painted), "hide", "show", "end" (the web process crashed), "memory" (it went over its memory
  // limit), "let go" (the end the release asked for), "hang" and "answers" (the engine says the
  // process stopped answering, or answers again), "pong" (the process answers the pings out),
  // "retry", "exit", "wait <ms>".
  void step(const std::string& word) {
    if (word == "loaded") {
      lifecycle.load_started();
      lifecycle.load_finished();
    } else if (word == "painted" || word == "gone") {
      view.answer(word == "painted");
    } else if (word == "hide") {
      view.visible = false;
      lifecycle.window_hidden();
    } else if (word == "show") {
      view.visible = true;
      lifecycle.window_shown();
    } else if (word == "end") {
      lifecycle.process_ended(PageProcessEnd::Crash);
    } else if (word == "memory") {
      lifecycle.process_ended(PageProcessEnd::MemoryLimit);
    } else if (word == "let go") {
      lifecycle.process_ended(PageProcessEnd::Request);
    } else if (word == "hang" || word == "answers") {
      lifecycle.process_answering(word == "answers");
    } else if (word == "pong") {
      view.answer_pings();
    } else if (word == "retry") {
      lifecycle.retry();
    } else if (word == "exit") {
      lifecycle.exit_requested();
    } else if (word.starts_with("wait ")) {
      timers.advance(milliseconds(std::stoll(word.substr(5))));
    } else {
      ADD_FAILURE() << "no such step: " << word;
    }
  }
  void run(const std::string& steps) {
    std::istringstream words(steps);
    std::string word;
    while (std::getline(words, word, ',')) {
      while (word.starts_with(' ')) word.erase(0, 1);
      if (!word.empty()) step(word);
    }
  }
};

// From the window's creation on; "painted" is a page that loaded and painted.
struct Sequence {
  std::string name;
  std::string steps;
  PageState state;
  std::vector<std::string> log;
  milliseconds release_after = kReleaseAfter;
};

// Each sequence ends in its state with what the window was asked on the way, and every move it
// makes is one the state table lists (an unlisted one is logged as an error).
TEST(PageLifecycle, SequencesOfTheWindowAndThePageEndInTheirStates) {
  using enum PageState;
  constexpr milliseconds kQuickRelease{1'000};
  const Sequence sequences[] = {
      {"first paint", "loaded, painted", Painted, {"first frame"}},
      {"no paint within the fallback", "loaded, wait 4999", Loading, {}},
      {"no paint at the fallback", "loaded, wait 5000", Painted, {"first frame"}},
      {"hidden, then shown before the release",
       "loaded, painted, hide, wait 29999, show, wait 60000",
       Painted,
       {"first frame"}},
      {"hidden past the release",
       "loaded, painted, hide, wait 30000",
       Released,
       {"first frame", "end process"}},
      {"shown after the release",
       "loaded, painted, hide, wait 30000, show",
       Reloading,
       {"first frame", "end process", "notice loading", "reload"}},
      {"the reload paints",
       "loaded, painted, hide, wait 30000, show, loaded, painted",
       Painted,
       {"first frame", "end process", "notice loading", "reload", "hide notice"}},
      {"hidden and shown again during the reload",
       "loaded, painted, hide, wait 30000, show, hide, show, loaded, painted",
       Painted,
       {"first frame", "end process", "notice loading", "reload", "hide notice"}},
      {"the reload does not paint within the fallback, but answers",
       "loaded, painted, hide, wait 30000, show, loaded, gone, wait 5000, pong",
       Painted,
       {"first frame", "end process", "notice loading", "reload", "hide notice"}},
      {"the line stays until the reload that did not paint answers",
       "loaded, painted, hide, wait 30000, show, loaded, gone, wait 9999",
       Painted,
       {"first frame", "end process", "notice loading", "reload"}},
      {"a reload that neither paints nor answers says so",
       "loaded, painted, hide, wait 30000, show, wait 10000",
       Painted,
       {"first frame", "end process", "notice loading", "reload", "notice not answering"}},
      {"and tried again, loads in a new process",
       "loaded, painted, hide, wait 30000, show, wait 10000, retry, loaded, painted",
       Painted,
       {"first frame", "end process", "notice loading", "reload", "notice not answering",
        "hide notice", "end process", "notice loading", "reload", "hide notice"}},
      {"an answer after the check gave up",
       "loaded, painted, hide, wait 30000, show, wait 10000, pong",
       Painted,
       {"first frame", "end process", "notice loading", "reload", "notice not answering",
        "hide notice"}},
      {"an end while the line waits for an answer",
       "loaded, painted, hide, wait 30000, show, wait 5000, end",
       Reloading,
       {"first frame", "end process", "notice loading", "reload", "hide notice", "notice loading",
        "reload"}},
      {"a first load that neither paints nor answers",
       "wait 10000",
       Painted,
       {"first frame", "notice not answering"}},
      {"a first load that answers though it did not paint",
       "loaded, wait 5000, pong, wait 60000",
       Painted,
       {"first frame"}},
      {"hidden past the release during the reload",
       "loaded, painted, hide, wait 30000, show, hide, wait 30000",
       Released,
       {"first frame", "end process", "notice loading", "reload", "notice not answering",
        "hide notice", "end process"}},
      {"ended while shown",
       "loaded, painted, end, loaded, painted",
       Painted,
       {"first frame", "notice loading", "reload", "hide notice"}},
      {"ended while hidden", "loaded, painted, hide, end, wait 60000", Released, {"first frame"}},
      {"ended while hidden, then shown",
       "loaded, painted, hide, end, show",
       Reloading,
       {"first frame", "notice loading", "reload"}},
      {"a second end within the quick-end time",
       "loaded, painted, end, loaded, painted, wait 9999, end",
       Stopped,
       {"first frame", "notice loading", "reload", "hide notice", "notice stopped"}},
      {"a second end during the reload",
       "loaded, painted, end, end",
       Stopped,
       {"first frame", "notice loading", "reload", "hide notice", "notice stopped"}},
      {"a second end after the quick-end time",
       "loaded, painted, end, loaded, painted, wait 10000, end",
       Reloading,
       {"first frame", "notice loading", "reload", "hide notice", "notice loading", "reload"}},
      {"stopped, then tried again",
       "loaded, painted, end, end, retry",
       Reloading,
       {"first frame", "notice loading", "reload", "hide notice", "notice stopped",
        "notice loading", "reload"}},
      {"an end at once after trying again stops again",
       "loaded, painted, end, end, retry, loaded, painted, end",
       Stopped,
       {"first frame", "notice loading", "reload", "hide notice", "notice stopped",
        "notice loading", "reload", "hide notice", "notice stopped"}},
      {"stopped, then hidden and shown",
       "loaded, painted, end, end, hide, wait 60000, show",
       Reloading,
       {"first frame", "notice loading", "reload", "hide notice", "notice stopped",
        "notice loading", "reload"}},
      {"an end before the first paint: the reload's paint is the first frame",
       "loaded, gone, end, loaded, painted",
       Painted,
       {"notice loading", "reload", "first frame", "hide notice"}},
      {"the first frame's fallback runs from the window's creation, not the reload",
       "loaded, wait 3000, gone, end, wait 2000",
       Reloading,
       {"notice loading", "reload", "first frame"}},
      {"an exit while loading", "exit, loaded, painted, wait 5000, end", Loading, {}},
      {"an exit while painted",
       "loaded, painted, exit, end, hide, wait 60000, show",
       Painted,
       {"first frame"}},
      {"an exit while reloading",
       "loaded, painted, end, exit, loaded, painted, wait 5000, end",
       Reloading,
       {"first frame", "notice loading", "reload"}},
      {"an exit with the release pending",
       "loaded, painted, hide, exit, wait 60000",
       Painted,
       {"first frame"}},
      {"an exit while released",
       "loaded, painted, hide, wait 30000, exit, show",
       Released,
       {"first frame", "end process"}},
      {"an exit while stopped",
       "loaded, painted, end, end, exit, retry, show",
       Stopped,
       {"first frame", "notice loading", "reload", "hide notice", "notice stopped"}},
      {"ended while hidden before the first paint",
       "hide, end, show, loaded, painted",
       Painted,
       {"notice loading", "reload", "first frame", "hide notice"}},
      {"hidden past the release before the first paint",
       "hide, wait 1000",
       Released,
       {"end process"},
       kQuickRelease},
      {"released before the first paint, then shown",
       "hide, wait 1000, show, loaded, painted",
       Painted,
       {"end process", "notice loading", "reload", "first frame", "hide notice"},
       kQuickRelease},
      {"a release the program asked for moves nothing",
       "loaded, painted, hide, wait 30000, let go, show",
       Reloading,
       {"first frame", "end process", "notice loading", "reload"}},
      {"over the memory limit while shown",
       "loaded, painted, memory",
       Reloading,
       {"first frame", "notice loading", "reload"}},
      {"a page that stops answering says so",
       "loaded, painted, hang",
       Painted,
       {"first frame", "notice not answering"}},
      {"and hides it once it answers again",
       "loaded, painted, hang, answers",
       Painted,
       {"first frame", "notice not answering", "hide notice"}},
      {"tried again: a new process loads the page",
       "loaded, painted, hang, retry, loaded, painted",
       Painted,
       {"first frame", "notice not answering", "hide notice", "end process", "notice loading",
        "reload", "hide notice"}},
      {"not answering during the reload outlasts its fallback",
       "loaded, painted, end, loaded, hang, wait 5000",
       Painted,
       {"first frame", "notice loading", "reload", "notice not answering"}},
      {"answering again during the reload brings the loading line back",
       "loaded, painted, end, hang, answers, loaded, painted",
       Painted,
       {"first frame", "notice loading", "reload", "notice not answering", "notice loading",
        "hide notice"}},
      {"not answering before the first paint",
       "hang, wait 5000, retry",
       Reloading,
       {"notice not answering", "first frame", "hide notice", "end process", "notice loading",
        "reload"}},
      {"not answering, then ended",
       "loaded, painted, hang, end",
       Reloading,
       {"first frame", "notice not answering", "hide notice", "notice loading", "reload"}},
      {"not answering, hidden past the release",
       "loaded, painted, hang, hide, wait 30000, show",
       Reloading,
       {"first frame", "notice not answering", "hide notice", "end process", "notice loading",
        "reload"}},
      {"a page away is asked nothing",
       "loaded, painted, hide, wait 30000, hang, retry",
       Released,
       {"first frame", "end process"}},
      {"trying again is only for a page that does not answer",
       "loaded, painted, hang, answers, retry",
       Painted,
       {"first frame", "notice not answering", "hide notice"}},
      {"an exit while not answering",
       "loaded, painted, hang, exit, answers, retry",
       Painted,
       {"first frame", "notice not answering"}},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.name + ": " + sequence.steps);
    testing::LogCapture records;
    Page page(sequence.release_after);
    page.lifecycle.start();
    page.run(sequence.steps);
    EXPECT_EQ(page.lifecycle.state(), sequence.state);
    EXPECT_EQ(page.log, sequence.log);
    for (const auto& record : records.records()) {
      EXPECT_NE(record.level, log::Level::Error) << record.text;
    }
  }
}

// What the log says of the page: each move with its cause, and each end of its web process with
// its reason, at warning level when something went wrong.
TEST(PageLifecycle, LogsEachMoveAndEachEndWithItsCause) {
  struct Case {
    std::string steps;
    std::vector<std::pair<log::Level, std::string>> records;
  };
  using enum log::Level;
  const Case cases[] = {
      {"loaded, painted",
       {{Info,
         "the page went from Loading to Painted: its first frame was "
         "painted"}}},
      {"loaded, wait 5000",
       {{Info, "the page went from Loading to Painted: no first frame within the fallback"}}},
      {"loaded, painted, end",
       {{Warn, "the page ended in Painted: its web process crashed"},
        {Warn, "the page went from Painted to Reloading: its web process crashed"}}},
      {"loaded, painted, memory",
       {{Warn, "the page ended in Painted: its web process went over its memory limit"},
        {Warn,
         "the page went from Painted to Reloading: its web process went over its memory "
         "limit"}}},
      {"loaded, painted, hide, wait 30000, let go, show",
       {{Info, "the page went from Painted to Released: the window was hidden past the release"},
        {Info, "the page ended in Released: its web process was let go"},
        {Info, "the page went from Released to Reloading: the window was shown"}}},
      {"loaded, painted, end, end",
       {{Warn,
         "the page went from Reloading to Stopped: its web process crashed again soon after "
         "it was loaded"}}},
      {"loaded, painted, hide, end",
       {{Warn,
         "the page went from Painted to Released: its web process crashed, the window "
         "hidden"}}},
      {"loaded, painted, hang, answers",
       {{Warn, "the page does not answer in Painted, as the engine says"},
        {Info, "the page answers again in Painted, as the engine says"}}},
      {"loaded, painted, hide, wait 30000, show, wait 10000, pong",
       {{Info, "the page went from Reloading to Painted: no paint within the fallback"},
        {Warn, "the page does not answer in Painted, no answer after the paint's fallback"},
        {Info, "the page answers again in Painted, it answered late"}}},
  };
  for (const Case& c : cases) {
    testing::LogCapture records;
    Page page;
    page.lifecycle.start();
    page.run(c.steps);
    const auto written = records.records();
    for (const auto& [level, text] : c.records) {
      const bool found = std::any_of(written.begin(), written.end(), [&](const auto& record) {
        return record.level == level && record.target == "km::shell::page" && record.text == text;
      });
      EXPECT_TRUE(found) << c.steps << ": " << text;
    }
  }
}

// Whatever the sequence, nothing is left running once the page has settled: no question to the
// page nor a timer outlives its state.
TEST(PageLifecycle, LeavesNoWaitBehindOnceThePageHasPainted) {
  Page page;
  page.lifecycle.start();
  page.run("loaded, gone, end, loaded, painted");
  EXPECT_EQ(page.view.watches_out(), 0u);
  EXPECT_EQ(page.timers.pending(), 0u);
  page.run("hide, wait 30000, show, loaded, painted, end, end");
  EXPECT_EQ(page.view.watches_out(), 0u);
  EXPECT_EQ(page.timers.pending(), 0u);
}

// Events wait until the page listens: it marks its first paint once its listeners are
// subscribed, on the first load as on every reload. An event given before (the link the program
// was started with) must neither go to a page that does not listen yet nor get lost when that
// page ends; while the page is away, events are dropped (it reads the current state when it
// loads).
TEST(PageLifecycle, EventsGoOnceThePageListensExactlyOnce) {
  Page page;
  page.lifecycle.start();
  page.lifecycle.send("a();");
  page.run("loaded");
  page.lifecycle.send("b();");
  EXPECT_TRUE(page.view.scripts.empty()) << "sent to a page that does not listen yet";
  page.run("painted");
  page.lifecycle.send("c();");
  EXPECT_EQ(page.view.scripts, (std::vector<std::string>{"a();", "b();", "c();"}));

  // Let go: dropped. Shown again: held until the page loaded again listens.
  page.run("hide, wait 30000");
  page.lifecycle.send("d();");
  page.run("show");
  page.lifecycle.send("e();");
  page.run("loaded");
  page.lifecycle.send("f();");
  EXPECT_EQ(page.view.scripts.size(), 3u);
  page.run("painted");
  EXPECT_EQ(page.view.scripts, (std::vector<std::string>{"a();", "b();", "c();", "e();", "f();"}));

  // Ended again at once: the page stops, and what came meanwhile is dropped.
  page.run("end");
  page.lifecycle.send("g();");
  page.run("end");
  page.lifecycle.send("h();");
  page.run("retry, loaded, painted");
  EXPECT_EQ(page.view.scripts.back(), "f();");
}

TEST(PageLifecycle, AnEventGivenWhileThePageLoadsOutlivesAPageThatEndsBeforeItListens) {
  struct Case {
    std::string name;
    // After start() and the event; the page then loads and paints.
    std::string before;
  };
  const Case cases[] = {
      {"ended before its document loaded", "end"},
      {"ended before it painted", "loaded, end"},
      {"went before it painted, then ended", "loaded, gone, end"},
      {"not painted within the fallback", "loaded, wait 6000"},
      {"loaded twice", "loaded, loaded"},
      {"did not answer and was tried again", "loaded, hang, retry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    page.lifecycle.start();
    page.lifecycle.send("link();");
    page.run(c.before);
    EXPECT_TRUE(page.view.scripts.empty());
    page.run("loaded, painted");
    EXPECT_EQ(page.view.scripts, std::vector<std::string>{"link();"});
    // Once only, whatever comes after.
    page.run("loaded, painted, end, loaded, painted");
    EXPECT_EQ(page.view.scripts, std::vector<std::string>{"link();"});
  }
}

// A page that never marks its paint holds a bounded number of events, the newest.
TEST(PageLifecycle, HoldsAtMostTheNewestEventsForAPageThatDoesNotListen) {
  testing::LogCapture records;
  Page page;
  page.lifecycle.start();
  page.run("loaded, wait 5000");
  for (size_t i = 0; i < kMaxHeldEvents + 2; ++i) page.lifecycle.send(fmt::format("e{};", i));
  page.run("painted");
  ASSERT_EQ(page.view.scripts.size(), kMaxHeldEvents);
  EXPECT_EQ(page.view.scripts.front(), "e2;");
  EXPECT_EQ(page.view.scripts.back(), fmt::format("e{};", kMaxHeldEvents + 1));
  const auto written = records.records();
  EXPECT_EQ(std::count_if(written.begin(), written.end(),
                          [](const auto& record) {
                            return record.text.find("oldest held events are dropped") !=
                                   std::string::npos;
                          }),
            1);
}

TEST(PageLifecycle, KeepsTheViewStateForTheApplicationsPageOnly) {
  Page page;
  const std::string app_page = fmt::format("{}/index.html#/timeline", page_origin());
  using Answer = std::expected<std::string, std::string>;
  EXPECT_EQ(page.lifecycle.view_state_message(app_page, R"({"restore":true})"), Answer("null"));
  const std::string state = R"({"b":{"z":1,"a":2.5},"a":[1e21]})";
  const std::string keep = nlohmann::json{{"keep", state}}.dump();
  EXPECT_EQ(page.lifecycle.view_state_message(app_page, keep), Answer("null"));
  // Given back as often as it is asked for: a page that ends again before it hands over
  // anything new comes back as it was too.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(page.lifecycle.view_state_message(app_page, R"({"restore":true})"), Answer(state));
  }
  for (const std::string address : {"", "https://example.com/", "about:blank"}) {
    EXPECT_EQ(page.lifecycle.view_state_message(address, R"({"restore":true})"),
              Answer(std::unexpect, "not allowed"))
        << address;
    EXPECT_EQ(page.lifecycle.view_state_message(address, R"({"keep":"{}"})"),
              Answer(std::unexpect, "not allowed"))
        << address;
  }
  EXPECT_FALSE(page.lifecycle.view_state_message(app_page, R"({"keep":"[1]"})"));
  EXPECT_EQ(page.lifecycle.view_state_message(app_page, R"({"restore":true})"), Answer(state));
}

}  // namespace
}  // namespace km::shell
