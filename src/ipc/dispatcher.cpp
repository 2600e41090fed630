#include "ipc/dispatcher.h"

#include <algorithm>

#include "page/capability.h"

namespace km::ipc {

CommandTable::CommandTable(std::vector<CommandSpec> commands) {
  for (auto& command : commands) add(std::move(command));
}

void CommandTable::add(CommandSpec command) {
  std::string name = command.name;
  commands_.insert_or_assign(std::move(name), std::move(command));
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  auto found = commands_.find(std::string(name));
  return found == commands_.end() ? nullptr : &found->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> names;
  names.reserve(commands_.size());
  for (const auto& [name, command] : commands_) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

Dispatcher::Dispatcher(std::shared_ptr<app::App> app, CommandTable table, TaskSpawner spawn,
                       bool development)
    : app_(std::move(app)),
      table_(std::move(table)),
      spawn_(std::move(spawn)),
      development_(development) {
  if (spawn_) database_queue_ = std::make_shared<DatabaseQueue>(spawn_);
}

Dispatcher::Dispatcher(std::shared_ptr<app::App> app, CommandTable table, TaskSpawner spawn,
                       std::shared_ptr<DatabaseQueue> database_queue, bool development)
    : app_(std::move(app)),
      table_(std::move(table)),
      spawn_(std::move(spawn)),
      database_queue_(std::move(database_queue)),
      development_(development) {}

Dispatched Dispatcher::dispatch(CommandCall call) {
  PendingAnswer answer(call.name, std::move(call.respond));

  if (page::is_shell_command(call.name)) {
    if (auto refusal = page::shell_command_refusal(call.name, call.origin, development_)) {
      answer.settle(Answer::rejected(std::move(*refusal)));
      return Dispatched::Refused;
    }
    if (!router_) {
      answer.settle(Answer::rejected(not_found_text(call.name)));
      return Dispatched::UnknownCommand;
    }
    call.respond = [answer](Answer a) { answer.settle(std::move(a)); };
    router_(std::move(call));
    return Dispatched::ShellCommand;
  }

  if (!page::is_application_page(call.origin.page_url, development_)) {
    answer.settle(Answer::rejected(foreign_origin_text(call.name)));
    return Dispatched::Refused;
  }
  const CommandSpec* command = table_.find(call.name);
  if (command == nullptr) {
    answer.settle(Answer::rejected(not_found_text(call.name)));
    return Dispatched::UnknownCommand;
  }

  if (command->mode == Mode::Sync || (command->mode == Mode::Database && !database_queue_)) {
    CallContext context(std::move(call.name), std::move(call.payload), app_);
    answer.settle(command->run(context));
    return Dispatched::Sync;
  }

  // The whole call moves into the task: its inputs are taken there, not here.
  std::string task_name = "command " + call.name;
  auto context = std::make_shared<CallContext>(std::move(call.name), std::move(call.payload), app_);
  auto run = command->run;
  auto job = [context, run = std::move(run), answer]() mutable { answer.settle(run(*context)); };
  if (command->mode == Mode::Database) {
    database_queue_->post(std::move(job), command->access);
    return Dispatched::Async;
  }
  if (!spawn_) return Dispatched::Async;  // nothing can run it: the dropped answer rejects it
  if (command->access == Access::Write && database_queue_ && database_queue_->holding_writes()) {
    // A long task that writes starts once the file's check lets the writes go, in their line.
    database_queue_->post(
        [spawn = spawn_, task_name = std::move(task_name), job = std::move(job)]() mutable {
          spawn(std::move(task_name), std::move(job));
        });
    return Dispatched::Async;
  }
  spawn_(std::move(task_name), std::move(job));
  return Dispatched::Async;
}

}  // namespace km::ipc
