// A dispatcher over a fake application, with answers collected per call.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/dispatcher.h"
#include "platform/fake/recording_events.h"

namespace km::ipc::testing {

// The answers one call received (a correct call receives exactly one).
class Answers {
 public:
  Responder responder() {
    return [this](Answer answer) {
      std::lock_guard lock(mutex_);
      answers_.push_back(std::move(answer));
    };
  }
  std::vector<Answer> all() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  // The only answer; fails the test when there is not exactly one.
  Answer only() const {
    auto answers = all();
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Answer::rejected("<no answer>") : answers.front();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Answer> answers_;
};

// Keeps spawned tasks until the test runs them on a worker thread.
class HeldTasks {
 public:
  TaskSpawner spawner() {
    return [this](std::string, std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    };
  }
  size_t waiting() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }
  // Runs every held task on one other thread and waits for them.
  void run_on_worker() {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    std::thread worker([&] {
      for (auto& task : tasks) task();
    });
    worker.join();
  }
  void drop_all() {
    std::lock_guard lock(mutex_);
    tasks_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
};

inline const char* kAppPage = "kestrowmark://app/index.html";

struct DispatcherFixture : ::testing::Test {
  std::shared_ptr<platform::fake::RecordingEvents> events =
      std::make_shared<platform::fake::RecordingEvents>();
  std::shared_ptr<app::App> app = std::make_shared<app::App>(events, "/data");
  HeldTasks tasks;

  Dispatcher make(CommandTable table, bool development = false) {
    return Dispatcher(app, std::move(table), tasks.spawner(), development);
  }

  // Calls a command from the application's page with a JSON text and returns its one answer;
  // an asynchronous command is first run from the held tasks on a worker.
  Answer call(Dispatcher& dispatcher, std::string name, std::string args = "{}",
              std::string page = kAppPage) {
    Answers answers;
    const Dispatched how = dispatcher.dispatch({std::move(name),
                                                JsonText{std::move(args)},
                                                {"main", std::move(page)},
                                                answers.responder()});
    if (how == Dispatched::Async) tasks.run_on_worker();
    return answers.only();
  }

  // The same for a dispatcher whose calls all answer before dispatch() returns.
  static Answer call_answered_at_once(Dispatcher& dispatcher, std::string name,
                                      std::string args = "{}", std::string page = kAppPage) {
    Answers answers;
    dispatcher.dispatch({std::move(name),
                         JsonText{std::move(args)},
                         {"main", std::move(page)},
                         answers.responder()});
    return answers.only();
  }
};

}  // namespace km::ipc::testing
