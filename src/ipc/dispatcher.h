// The one road from the page to the back end.
//
// The desktop host hands dispatch() every call of the page but the shell commands (below). The
// dispatcher accepts calls only from the application's own page (the embedded page on its private
// origin; in a development build also the development server), matches the name byte for byte
// against its table, and answers each call exactly once:
// - a synchronous command runs at once, on the calling (main) thread, and is answered before
//   dispatch() returns;
// - an asynchronous command is handed whole to the task spawner (in the program: a task of the
//   task group that start-up owns, stopped and joined when the window loop ends) and answered
//   from that task when its body ends; a call whose task is dropped unrun is rejected;
// - a database command (every row that takes the database) is handed whole to the database
//   queue, whose one task at a time (from the same spawner) runs such calls in the order they
//   were dispatched and answers each when its body ends; without a spawner (tools, tests) it
//   runs at once on the calling thread, as a synchronous command does;
// - an unknown name is rejected with "Command {name} not found".
//
// Shell commands ("plugin:...") are not the dispatcher's: the desktop host answers them before a
// call reaches dispatch() (shell/host: the grant's refusal "Command {name} not allowed by ACL",
// the window's queries and events, then the dialogs, opener and clipboard of commands/). One
// handed to dispatch() all the same is refused by the same grant, goes to the shell-command
// router when one is set (the program sets none) and is rejected as not found otherwise.
//
// dispatch() must be called on the main thread; the dispatcher keeps no state of its own
// besides its table and the database queue (thread-safe), so tasks may finish on their own
// threads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/app.h"
#include "app/app_config.h"
#include "ipc/binding.h"
#include "ipc/call.h"
#include "ipc/database_queue.h"

namespace km::ipc {

// Answers a granted shell command that reached dispatch(); the program's host answers those
// before they get here and sets none.
using ShellCommandRouter = std::function<void(CommandCall)>;

class CommandTable {
 public:
  CommandTable() = default;
  explicit CommandTable(std::vector<CommandSpec> commands);

  // Adds a command; a second one of the same name replaces the first.
  void add(CommandSpec command);
  const CommandSpec* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::unordered_map<std::string, CommandSpec> commands_;
};

enum class Dispatched {
  Sync,            // answered
  Async,           // handed to a task or the database queue, answered when it ends
  ShellCommand,    // handed to the shell-command router
  Refused,         // answered with the foreign-page or ACL refusal
  UnknownCommand,  // answered with the not-found text
};

class Dispatcher {
 public:
  Dispatcher(std::shared_ptr<app::App> app, CommandTable table, TaskSpawner spawn,
             bool development = app::kDevelopmentBuild);
  // Database commands go to the given queue, which the program's own actions (the tray, the
  // stopwatch hotkey) share, so that theirs and the page's apply in the order they were made.
  Dispatcher(std::shared_ptr<app::App> app, CommandTable table, TaskSpawner spawn,
             std::shared_ptr<DatabaseQueue> database_queue,
             bool development = app::kDevelopmentBuild);

  void set_shell_command_router(ShellCommandRouter router) { router_ = std::move(router); }

  Dispatched dispatch(CommandCall call);

  const CommandTable& table() const { return table_; }

 private:
  std::shared_ptr<app::App> app_;
  CommandTable table_;
  TaskSpawner spawn_;
  std::shared_ptr<DatabaseQueue> database_queue_;
  ShellCommandRouter router_;
  bool development_;
};

}  // namespace km::ipc
