// The application handle: the managed state registry looked up by type, events to the page,
// and the application's folders.
//
// Thread-safe: state is registered on the main thread during set-up and looked up from any
// thread; emit() may be called from any thread. The real host (shell/) and the test fake
// (platform/fake/recording_events.h) provide the EventSink.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "platform/event_sink.h"
#include "util/app_error.h"

namespace km::app {

class App {
 public:
  App(std::shared_ptr<platform::EventSink> events, std::filesystem::path data_dir,
      std::filesystem::path resource_dir = {})
      : events_(std::move(events)),
        data_dir_(std::move(data_dir)),
        resource_dir_(std::move(resource_dir)) {}

  // Registers a state object under its type; a second registration of a type is refused
  // (returns false) and keeps the first.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    return states_.try_emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  // The registered object of the type, or null when none is registered.
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard lock(mutex_);
    auto found = states_.find(std::type_index(typeid(T)));
    if (found == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

  void emit(std::string_view event, const nlohmann::json& payload) const {
    if (events_) events_->emit(event, payload);
  }

  // The data folder (database, reports, screenshots) and the folder of bundled resources.
  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::filesystem::path& resource_dir() const { return resource_dir_; }

 private:
  std::shared_ptr<platform::EventSink> events_;
  std::filesystem::path data_dir_;
  std::filesystem::path resource_dir_;
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace km::app
