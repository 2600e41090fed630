// Starting a background task of the program: in the task group registered as managed state
// (type runtime::TaskGroup), which the end of the program stops and joins before the database
// closes; where none is registered (tests), on a thread of its own. The name says in the log
// which task failed.
#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "app/app.h"
#include "runtime/task.h"
#include "runtime/task_group.h"

namespace km::app {

inline Result<runtime::TaskHandle> spawn_task(const App& app, std::string name,
                                              std::function<void(std::stop_token)> body) {
  if (auto group = app.try_state<runtime::TaskGroup>()) {
    return group->spawn(std::move(name), std::move(body));
  }
  return runtime::spawn(std::move(name), std::move(body));
}

}  // namespace km::app
