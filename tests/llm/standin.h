// The stand-in model server of tools/, started for one test with a script, and what it logged.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "llm/client.h"
#include "llm/server_child.h"
#include "support/temp_dir.h"

namespace km::llm::testing {

inline constexpr const char* kStandInKey = "key-for-tests";

class StandIn {
 public:
  explicit StandIn(const nlohmann::json& script = nlohmann::json::object(),
                   std::string key = kStandInKey);
  uint16_t port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  LlmClient client(std::string key = kStandInKey) const {
    return LlmClient::make(base_url(), std::move(key));
  }
  // The requests received so far (path, method, headers, body), in order.
  std::vector<nlohmann::json> requests() const;
  std::vector<nlohmann::json> requests_to(const std::string& path) const;

 private:
  km::testing::TempDir dir_;
  std::unique_ptr<ServerChild> child_;
  uint16_t port_ = 0;
};

// Pieces of a script: one raw write, a chat answer of raw writes or of content pieces, and the
// script of chat answers.
nlohmann::json raw_write(std::string bytes, int delay_ms = 0);
nlohmann::json chat_of_writes(std::vector<nlohmann::json> writes);
nlohmann::json chat_of_content(std::vector<std::string> pieces);
nlohmann::json script_of(std::vector<nlohmann::json> chats);
// One streamed event carrying a content piece.
std::string content_event(const std::string& piece);

// Where the script and the log of a stand-in started by other code go.
std::vector<nlohmann::json> read_log(const std::string& path);
void write_script(const std::string& path, const nlohmann::json& script);

}  // namespace km::llm::testing
