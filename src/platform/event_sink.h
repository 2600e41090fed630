// Where the back end's events to the page go: the desktop host delivers them to the page, the
// test fake records them.
//
// Implementations must accept calls from any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace km::platform {

// Where events to the page go.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

}  // namespace km::platform
