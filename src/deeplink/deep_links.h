// The road of a deep link: a second start of the program, or a link of its URL scheme, reaches
// the running instance, which raises its window and tells the page where to go with the event
// "deep-link".
//
// DeepLinks is the deep-link facility: the scheme it answers to, the link the process was last
// started with, and who hears of new links. The host registers it as managed state and feeds
// it each start's argument list. Every function here runs on the main thread and reports no
// error: unknown links and malformed payloads are ignored. What a link reaches (LinkTargets)
// is handed in by start-up.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "platform/window.h"
#include "util/mutex.h"

namespace km::deeplink {

// The one link of a start: the argument list must be the program and exactly one argument, a
// URL whose scheme (ASCII case-insensitive) is the given one.
std::optional<std::string> link_of_arguments(std::span<const std::string> args,
                                             std::string_view scheme);

class DeepLinks {
 public:
  // Receives the payload of a new-link notice: a JSON list of URL texts.
  using Listener = std::function<void(const std::string& payload)>;

  explicit DeepLinks(std::string scheme) : scheme_(std::move(scheme)) {}

  const std::string& scheme() const { return scheme_; }

  // The first start's arguments: records its link, if any, without telling anyone.
  void set_start_arguments(std::span<const std::string> args);

  // A later start's arguments: when they carry a link, records it as the current one and tells
  // every listener, with a list holding that one URL.
  void handle_arguments(std::span<const std::string> args);

  // The link of the last start that carried one.
  std::optional<std::string> current() const;

  void listen(Listener listener);

 private:
  std::string scheme_;
  mutable Mutex mutex_;
  std::optional<std::string> current_ KM_GUARDED_BY(mutex_);
  std::vector<Listener> listeners_ KM_GUARDED_BY(mutex_);
};

// What links reach: the page through the application's events, the window they raise, and
// the facility that hears of later starts. Not owned: each lives as long as the application.
// The window and the facility may be missing.
struct LinkTargets {
  const app::App* app = nullptr;
  platform::MainWindow* window = nullptr;
  DeepLinks* links = nullptr;
};

// For each link in order: when it names a route, raises the window and emits "deep-link" with
// the route's name. Unrecognised links do nothing, not even raise the window.
void handle_deep_link(const LinkTargets& targets, std::string_view scheme,
                      std::span<const std::string> urls);

// The listener of new-link notices: the payload must be a JSON list of URL texts; anything else
// is ignored. Hands the list to handle_deep_link with the program's own scheme.
void on_deep_link_urls(const LinkTargets& targets, std::string_view payload);

// A second start of the program, in the running one: hands its arguments to the DeepLinks
// facility (which may report a link), then raises the window. The working folder is not used.
void on_second_instance(const LinkTargets& targets, std::span<const std::string> args,
                        std::string_view working_dir);

}  // namespace km::deeplink
