#include "ui/page_driver.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace km::testing {

using nlohmann::json;

namespace {

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The address at which the program the driver started takes automation sessions: the driver
// hands it over in the program's environment, which also names the desktop's display.
std::string automation_target(const std::string& display) {
  const std::string key = "WEBKIT_INSPECTOR_SERVER=";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name != "kestrowmark") continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    std::string variables((std::istreambuf_iterator<char>(environ)), {});
    if (variables.find("DISPLAY=" + display + '\0') == std::string::npos) continue;
    size_t at = variables.find(key);
    if (at == std::string::npos || (at > 0 && variables[at - 1] != '\0')) continue;
    at += key.size();
    return variables.substr(at, variables.find('\0', at) - at);
  }
  return {};
}

}  // namespace

class WebDriverClient {
 public:
  explicit WebDriverClient(int port) : client_("127.0.0.1", port) {
    client_.set_read_timeout(60, 0);
    client_.set_connection_timeout(5, 0);
  }

  bool ready() {
    auto response = client_.Get("/status");
    return response && response->status == 200;
  }

  json post(const std::string& path, const json& body) {
    auto response = client_.Post(path.c_str(), body.dump(), "application/json");
    if (!response) return json{{"transport_error", true}};
    return json::parse(response->body, nullptr, false);
  }

  void remove(const std::string& path) { client_.Delete(path.c_str()); }

 private:
  httplib::Client client_;
};

PageDriver::PageDriver(DesktopSession& session) : session_(session) {}

PageDriver::~PageDriver() {
  if (client_ && !session_id_.empty()) client_->remove("/session/" + session_id_);
}

bool PageDriver::start(const std::string& ready_selector, std::string* failure) {
  port_ = free_port();
  driver_process_ = Process({"WebKitWebDriver", "--port=" + std::to_string(port_)},
                            session_.environment(), session_.log_dir() / "driver.log");
  return open_session(
      {{"alwaysMatch",
        {{"webkitgtk:browserOptions", {{"binary", KM_PROGRAM}, {"args", program_args_}}}}}},
      ready_selector, failure, /*starts_program=*/true);
}

bool PageDriver::reattach(const std::string& ready_selector, std::string* failure) {
  std::string target = automation_target(session_.display());
  if (target.empty()) {
    if (failure) *failure = "no program takes automation sessions";
    return false;
  }
  former_drivers_.push_back(std::move(driver_process_));
  port_ = free_port();
  driver_process_ =
      Process({"WebKitWebDriver", "--port=" + std::to_string(port_), "--target=" + target},
              session_.environment(),
              session_.log_dir() / ("driver-" + std::to_string(former_drivers_.size()) + ".log"));
  return open_session(json::object(), ready_selector, failure, /*starts_program=*/false);
}

bool PageDriver::open_session(const json& capabilities, const std::string& ready_selector,
                              std::string* failure, bool starts_program) {
  auto fail = [&](std::string why) {
    if (failure) *failure = std::move(why);
    return false;
  };
  client_ = std::make_unique<WebDriverClient>(port_);
  if (!wait_until([&] { return client_->ready(); })) return fail("the driver did not start");
  if (starts_program) {
    started_at_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  }
  json created = client_->post("/session", {{"capabilities", capabilities}});
  if (!created.contains("value") || !created["value"].contains("sessionId")) {
    return fail("no session: " + created.dump());
  }
  session_id_ = created["value"]["sessionId"];
  std::string ready = "return document.readyState === 'complete' && !!document.querySelector(" +
                      json(ready_selector).dump() + ")";
  if (!wait_until([&] { return run(ready) == true; }, std::chrono::seconds(60))) {
    return fail("the page did not load: " + run("return location.href").dump());
  }
  return true;
}

json PageDriver::run(const std::string& script, const json& args) {
  json reply = client_->post("/session/" + session_id_ + "/execute/sync",
                             {{"script", script}, {"args", args}});
  return reply.value("value", json());
}

json PageDriver::run_async(const std::string& script, const json& args) {
  json reply = client_->post("/session/" + session_id_ + "/execute/async",
                             {{"script", script}, {"args", args}});
  return reply.value("value", json());
}

json PageDriver::invoke(const std::string& command, const json& args) {
  return run_async(R"(
    const [cmd, args, done] = arguments;
    window.webkit.messageHandlers.km.postMessage({cmd, args}).then(
      (ok) => done({ok}),
      (err) => done({err: typeof err === 'string' ? err : (err && err.message) || String(err)}));
  )",
                   {command, args});
}

bool PageDriver::wait_for(const std::string& expression, std::chrono::milliseconds timeout) {
  std::string script = "try { return !!(" + expression + "); } catch (e) { return false; }";
  return wait_until([&] { return run(script) == true; }, timeout);
}

std::string PageDriver::text(const std::string& selector) {
  json value =
      run("const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : '';",
          {selector});
  return value.is_string() ? value.get<std::string>() : "";
}

bool PageDriver::click(const std::string& selector) {
  return run("const e = document.querySelector(arguments[0]); if (!e) return false; e.click(); "
             "return true;",
             {selector}) == true;
}

bool PageDriver::click_button(const std::string& label) {
  return run(R"(
    const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]);
    if (!b) return false;
    b.click();
    return true;
  )",
             {label}) == true;
}

bool PageDriver::set_value(const std::string& selector, const std::string& value) {
  // A page only just started can take the events of a control and still put its old value back
  // (seen on a busy machine about two seconds after the start): set again until the control
  // holds the value or one the page made of it, as typing again would.
  constexpr int kTries = 20;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const nlohmann::json outcome = run(R"(
      const [selector, value] = arguments;
      const e = document.querySelector(selector);
      if (!e) return "missing";
      const before = e.value;
      const proto = e instanceof HTMLSelectElement ? HTMLSelectElement.prototype
                  : e instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype
                  : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(e, value);
      e.dispatchEvent(new Event('input', {bubbles: true}));
      e.dispatchEvent(new Event('change', {bubbles: true}));
      return e.value === before && before !== value ? "put back" : "taken";
    )",
                                       {selector, value});
    if (outcome != "put back") return outcome == "taken";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

void PageDriver::go(const std::string& route) {
  run("location.hash = arguments[0];", {"#" + route});
}

}  // namespace km::testing
