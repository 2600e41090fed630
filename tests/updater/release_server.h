// What the update tests need of the outside world: a release server on 127.0.0.1 speaking HTTPS
// with a self-signed certificate the client is told to trust (or plain HTTP, for what must be
// refused), and signatures made with the real minisign tool.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace km::testing {

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

enum class Transport { Https, PlainHttp };

class ReleaseServer {
 public:
  explicit ReleaseServer(Transport transport = Transport::Https);
  ~ReleaseServer();

  // Serves the reply at the path ("/a"); a handler replaces any earlier one of the path.
  void serve(const std::string& path, Reply reply);
  void handle(const std::string& path,
              std::function<void(const httplib::Request&, httplib::Response&)> handler);
  int hits(const std::string& path) const;
  // Answers the path with a body that never ends: a byte every `interval`, or with none, one
  // byte and then silence. It goes on until the client leaves or the server ends.
  void trickle(const std::string& path, std::optional<std::chrono::milliseconds> interval);

  std::string url(const std::string& path) const;
  const std::filesystem::path& ca_file() const { return cert_; }

 private:
  TempDir dir_;
  std::filesystem::path cert_;
  std::string scheme_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  // Set first when the server ends, so that an endless answer lets go of its thread.
  std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
  mutable std::mutex mutex_;
  std::map<std::string, std::function<void(const httplib::Request&, httplib::Response&)>> routes_;
  std::map<std::string, int> hits_;
};

// A minisign key pair made by the minisign tool, and signatures made with it.
class MinisignKeys {
 public:
  explicit MinisignKeys(const std::filesystem::path& folder);

  // Base64 of the public key file: the form of the configured key.
  const std::string& pubkey() const { return pubkey_; }
  // Base64 of the signature file of `file`, pre-hashed or legacy.
  std::string sign(const std::filesystem::path& file, bool legacy,
                   const std::string& trusted_comment = "timestamp:1 file:kestrowmark") const;

 private:
  std::filesystem::path folder_;
  std::string pubkey_;
};

std::string base64(const std::string& bytes);
std::string unbase64(const std::string& text);
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace km::testing
