#include "deeplink/deep_links.h"

#include <gtest/gtest.h>

#include "platform/fake/recording_events.h"
#include "platform/fake/window.h"

namespace km::deeplink {
namespace {

using Args = std::vector<std::string>;

class DeepLinkRoad : public ::testing::Test {
 protected:
  std::shared_ptr<platform::fake::RecordingEvents> events =
      std::make_shared<platform::fake::RecordingEvents>();
  std::shared_ptr<app::App> app = std::make_shared<app::App>(events, "/data");
  std::shared_ptr<platform::fake::FakeWindow> window =
      std::make_shared<platform::fake::FakeWindow>();
  std::shared_ptr<DeepLinks> links = std::make_shared<DeepLinks>("kestrowmark");

  void SetUp() override {
    // What the setup sequence does: listen for new links.
    links->listen(
        [targets = targets()](const std::string& payload) { on_deep_link_urls(targets, payload); });
  }

  LinkTargets targets() const { return {app.get(), window.get(), links.get()}; }

  size_t deep_link_events() const { return events->payloads("deep-link").size(); }
};

TEST_F(DeepLinkRoad, SecondStartCountsRaisesAndEvents) {
  struct Case {
    Args args;
    int raises;
    size_t events;
  };
  const Case cases[] = {
      {{"kestrowmark"}, 1, 0},
      {{"kestrowmark", "kestrowmark://settings"}, 2, 1},
      {{"kestrowmark", "KESTROWMARK:settings/"}, 2, 1},
      {{"kestrowmark", "kestrowmark://settings", "kestrowmark://settings"}, 1, 0},
      {{"kestrowmark", "kestrowmark://settings", "--flag"}, 1, 0},
      {{"kestrowmark", "kestrowmark://elsewhere"}, 1, 0},
      {{"kestrowmark", "https://settings"}, 1, 0},
      {{"kestrowmark", "settings"}, 1, 0},
      {{}, 1, 0},
  };
  for (const auto& c : cases) {
    auto fresh_window = std::make_shared<platform::fake::FakeWindow>();
    auto fresh_events = std::make_shared<platform::fake::RecordingEvents>();
    app::App fresh_app(fresh_events, "/data");
    auto fresh_links = std::make_shared<DeepLinks>("kestrowmark");
    const LinkTargets fresh_targets{&fresh_app, fresh_window.get(), fresh_links.get()};
    fresh_links->listen(
        [&](const std::string& payload) { on_deep_link_urls(fresh_targets, payload); });

    on_second_instance(fresh_targets, c.args, "/somewhere");
    const std::string label = c.args.size() > 1 ? c.args[1] : "<none>";
    EXPECT_EQ(fresh_window->raises(), c.raises) << label;
    EXPECT_EQ(fresh_events->payloads("deep-link").size(), c.events) << label;
    for (const auto& payload : fresh_events->payloads("deep-link")) {
      EXPECT_EQ(payload.dump(), "\"settings\"");
    }
  }
}

TEST_F(DeepLinkRoad, SecondStartWithoutTheFacilityStillRaises) {
  app::App bare(events, "/data");
  on_second_instance(LinkTargets{&bare, window.get(), nullptr},
                     Args{"kestrowmark", "kestrowmark://settings"}, "/");
  EXPECT_EQ(window->raises(), 1);
  EXPECT_EQ(deep_link_events(), 0u);
}

TEST_F(DeepLinkRoad, StartLinksAreRecordedForTheSetupSequence) {
  links->set_start_arguments(Args{"kestrowmark", "kestrowmark://settings"});
  EXPECT_EQ(deep_link_events(), 0u);  // recorded, not announced
  ASSERT_EQ(links->current(), "kestrowmark://settings");
  const std::vector<std::string> start_links{*links->current()};
  handle_deep_link(targets(), "kestrowmark", start_links);
  EXPECT_EQ(deep_link_events(), 1u);
  EXPECT_EQ(window->raises(), 1);

  DeepLinks plain("kestrowmark");
  plain.set_start_arguments(Args{"kestrowmark"});
  EXPECT_EQ(plain.current(), std::nullopt);
}

TEST_F(DeepLinkRoad, EachRecognisedLinkRaisesAndEmitsOnce) {
  const std::vector<std::string> urls = {"kestrowmark://settings", "kestrowmark://nope",
                                         " kestrowmark:///Settings?x#y ", "other://settings"};
  handle_deep_link(targets(), "kestrowmark", urls);
  EXPECT_EQ(deep_link_events(), 2u);
  EXPECT_EQ(window->raises(), 2);
}

TEST_F(DeepLinkRoad, UnrecognisedLinksDoNotRaiseTheWindow) {
  handle_deep_link(targets(), "kestrowmark", std::vector<std::string>{"kestrowmark://"});
  EXPECT_TRUE(window->calls().empty());
  app::App no_window(events, "/data");
  handle_deep_link(LinkTargets{&no_window, nullptr, nullptr}, "kestrowmark",
                   std::vector<std::string>{"kestrowmark://settings"});
  EXPECT_EQ(deep_link_events(), 1u);  // the event goes out even without a window
}

TEST_F(DeepLinkRoad, NoticePayloadsThatAreNotAListOfUrlsAreIgnored) {
  for (const char* payload :
       {"", "{", "\"kestrowmark://settings\"", "{\"url\":1}", "[\"kestrowmark://settings\", 3]",
        "[\"kestrowmark://settings\", \"not a url\"]"}) {
    on_deep_link_urls(targets(), payload);
    EXPECT_EQ(deep_link_events(), 0u) << payload;
  }
  on_deep_link_urls(targets(), R"(["kestrowmark://settings","kestrowmark://settings/"])");
  EXPECT_EQ(deep_link_events(), 2u);
}

TEST(DeepLinkArguments, OneUrlOfTheSchemeAfterTheProgram) {
  EXPECT_EQ(link_of_arguments(Args{"p", "Kestrowmark://x"}, "kestrowmark"), "Kestrowmark://x");
  EXPECT_EQ(link_of_arguments(Args{"p", "kestrowmark:"}, "kestrowmark"), "kestrowmark:");
  EXPECT_EQ(link_of_arguments(Args{"p", "kestrowmarks://x"}, "kestrowmark"), std::nullopt);
  EXPECT_EQ(link_of_arguments(Args{"kestrowmark://x"}, "kestrowmark"), std::nullopt);
  EXPECT_EQ(link_of_arguments(Args{"p", "/home/u/file"}, "kestrowmark"), std::nullopt);
}

}  // namespace
}  // namespace km::deeplink
