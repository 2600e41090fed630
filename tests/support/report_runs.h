// What tests of report runs read back: the run's progress events as short texts, and whether
// the generation slot was given back.
#pragma once

#include <fmt/format.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/gen_state.h"

namespace km::testing {

// Each progress event's phase, with " current/total" when it counts steps ("vision 1/2").
inline std::vector<std::string> progress_phases(const std::vector<nlohmann::json>& events) {
  std::vector<std::string> phases;
  for (const auto& p : events) {
    phases.push_back(p["phase"].get<std::string>() +
                     (p.contains("current")
                          ? fmt::format(" {}/{}", p["current"].get<int>(), p["total"].get<int>())
                          : ""));
  }
  return phases;
}

// No run holds the slot and no cancel is left behind for the next one.
inline bool generation_idle(app::GenState& gen) {
  std::lock_guard lock(gen.mutex);
  return !gen.busy && !gen.cancel;
}

}  // namespace km::testing
