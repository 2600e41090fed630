// A private desktop for one test: its own X server, its own session bus and fresh XDG folders,
// so tests can run side by side without sharing the single-instance name, the hotkey grab or
// the data folder. Also starts the program and other processes inside it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "ui/tray_host.h"

namespace km::testing {

// Polls the condition every 50 ms until it holds or the time is up.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(60));

class Process {
 public:
  Process() = default;
  // Takes over a process started elsewhere.
  explicit Process(pid_t pid) : pid_(pid) {}
  Process(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
          const std::filesystem::path& output);
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  ~Process();

  pid_t pid() const { return pid_; }
  // The exit code once the process has ended (128 + signal when killed), waiting up to timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  bool running();
  void terminate();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The system's language as the session's programs see it. A fresh data folder takes the page's
// language from it, so a test that compares the page's texts without choosing a language in the
// settings fixes it; otherwise the programs see the caller's own, as a user's do. A fixed
// language holds for the test's own process too, which may create the data folder first.
enum class SystemLanguage { kCallers, kJapanese };

class DesktopSession {
 public:
  explicit DesktopSession(SystemLanguage language = SystemLanguage::kCallers);
  ~DesktopSession();

  const std::string& display() const { return display_; }
  const std::string& bus_address() const { return bus_address_; }
  std::filesystem::path data_home() const { return dir_.path() / "data"; }
  std::filesystem::path config_home() const { return dir_.path() / "config"; }
  // The program's data folder.
  std::filesystem::path app_data() const { return data_home() / "com.kestrowmark.app"; }
  std::filesystem::path log_dir() const { return dir_.path(); }
  // The environment every process of the session gets: the private X server, bus and folders,
  // and nothing a user would not have set.
  std::map<std::string, std::string> environment() const;

  // Starts the program with the arguments, and the variables of `environment()` that `changes`
  // names set to its values; its output goes to a numbered log file.
  Process start_program(const std::vector<std::string>& args = {},
                        const std::map<std::string, std::string>& changes = {});
  // The panel of this desktop, where tray items register.
  TrayHost& tray_host() { return *tray_host_; }
  // What a started program wrote to standard error and output (by start order, from 0).
  std::string program_output(int index) const;

 private:
  TempDir dir_;
  std::string display_;
  std::string bus_address_;
  Process xvfb_;
  Process bus_;
  std::unique_ptr<TrayHost> tray_host_;
  int started_ = 0;
};

}  // namespace km::testing
