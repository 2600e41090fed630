// The real window driven through WebKitWebDriver: starts the driver in a desktop session, which
// starts the program with its automation flag, and talks to the page with plain HTTP calls.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ui/desktop_session.h"

namespace km::testing {

class WebDriverClient;

class PageDriver {
 public:
  explicit PageDriver(DesktopSession& session);
  ~PageDriver();

  // Creates the session (which starts the program); false when the driver or the page failed.
  // The page counts as loaded once the element the selector names exists.
  bool start(const std::string& ready_selector, std::string* failure = nullptr);
  // A new session on the program already running, for a page loaded again in a new web process
  // (the driver's session ends with the process it drove); the same contract as start().
  bool reattach(const std::string& ready_selector, std::string* failure = nullptr);
  // An argument the program gets after its automation flag; takes effect at the next start().
  void add_program_argument(std::string argument) { program_args_.push_back(std::move(argument)); }
  // Wall-clock milliseconds just before the session was requested, that is before the program ran.
  int64_t started_at_ms() const { return started_at_ms_; }

  nlohmann::json run(const std::string& script,
                     const nlohmann::json& args = nlohmann::json::array());
  nlohmann::json run_async(const std::string& script,
                           const nlohmann::json& args = nlohmann::json::array());
  // Calls the program through the page's bridge: {"ok": answer} or {"err": rejection text}.
  nlohmann::json invoke(const std::string& command,
                        const nlohmann::json& args = nlohmann::json::object());

  // Polls the script expression until it is truthy.
  bool wait_for(const std::string& expression,
                std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // The trimmed text of the first element the selector names, or "" when there is none.
  std::string text(const std::string& selector);
  // Clicks the first element the selector names; false when there is none.
  bool click(const std::string& selector);
  // Clicks the first button whose text is exactly `label`.
  bool click_button(const std::string& label);
  // Sets a form control's value the way typing does, so the page's change handlers run.
  bool set_value(const std::string& selector, const std::string& value);
  // Moves to a route of the page.
  void go(const std::string& route);

 private:
  DesktopSession& session_;
  int port_ = 0;
  Process driver_process_;
  std::unique_ptr<WebDriverClient> client_;
  std::string session_id_;
  int64_t started_at_ms_ = 0;
  // Earlier drivers, kept running: ending one might take its program with it.
  std::vector<Process> former_drivers_;
  std::vector<std::string> program_args_{"--automation"};

  bool open_session(const nlohmann::json& capabilities, const std::string& ready_selector,
                    std::string* failure, bool starts_program);
};

}  // namespace km::testing
