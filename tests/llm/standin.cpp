#include "standin.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/linux/child_process.h"

namespace km::llm::testing {

nlohmann::json raw_write(std::string bytes, int delay_ms) {
  nlohmann::json write = nlohmann::json::object();
  write["bytes"] = std::move(bytes);
  write["delay_ms"] = delay_ms;
  return write;
}

nlohmann::json chat_of_writes(std::vector<nlohmann::json> writes) {
  nlohmann::json chat = nlohmann::json::object();
  chat["writes"] = std::move(writes);
  return chat;
}

nlohmann::json chat_of_content(std::vector<std::string> pieces) {
  nlohmann::json chat = nlohmann::json::object();
  chat["content"] = std::move(pieces);
  return chat;
}

nlohmann::json script_of(std::vector<nlohmann::json> chats) {
  nlohmann::json script = nlohmann::json::object();
  script["chats"] = std::move(chats);
  return script;
}

std::string content_event(const std::string& piece) {
  nlohmann::json delta = nlohmann::json::object();
  delta["content"] = piece;
  nlohmann::json choice = nlohmann::json::object();
  choice["delta"] = delta;
  nlohmann::json chunk = nlohmann::json::object();
  chunk["choices"] = nlohmann::json::array({choice});
  return "data: " + chunk.dump() + "\n\n";
}

void write_script(const std::string& path, const nlohmann::json& script) {
  std::ofstream(path) << script.dump();
}

std::vector<nlohmann::json> read_log(const std::string& path) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return lines;
}

StandIn::StandIn(const nlohmann::json& script, std::string key) {
  const std::string script_path = (dir_.path() / "script.json").string();
  write_script(script_path, script);
  static auto spawner = platform::posix::make_process_spawner();
  auto child = ServerChild::start(*spawner, {KM_STANDIN,
                                             {},
                                             {{"KM_STANDIN_SCRIPT", script_path},
                                              {"KM_STANDIN_LOG", (dir_.path() / "log").string()},
                                              {"LLAMA_API_KEY", std::move(key)}}});
  if (!child) throw std::runtime_error("the stand-in did not start");
  child_ = std::move(*child);
  auto port = child_->wait_port(std::chrono::seconds(10));
  if (!port) throw std::runtime_error("the stand-in gave no port");
  port_ = *port;
}

std::vector<nlohmann::json> StandIn::requests() const {
  auto lines = read_log((dir_.path() / "log").string());
  if (!lines.empty()) lines.erase(lines.begin());  // the start line
  return lines;
}

std::vector<nlohmann::json> StandIn::requests_to(const std::string& path) const {
  std::vector<nlohmann::json> matching;
  for (auto& request : requests()) {
    if (request.value("path", "") == path) matching.push_back(std::move(request));
  }
  return matching;
}

}  // namespace km::llm::testing
