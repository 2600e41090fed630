#include "updater/release_server.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace km::testing {
namespace {

void run(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  if (status != 0) throw std::runtime_error("command failed: " + command);
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::string unbase64(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                    text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(length);
  return out;
}

ReleaseServer::ReleaseServer(Transport transport) {
  if (transport == Transport::PlainHttp) {
    scheme_ = "http";
    server_ = std::make_unique<httplib::Server>();
  } else {
    scheme_ = "https";
    cert_ = dir_.path() / "cert.pem";
    auto key = dir_.path() / "key.pem";
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
        "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
        quoted(key) + " -out " + quoted(cert_));
    server_ = std::make_unique<httplib::SSLServer>(cert_.c_str(), key.c_str());
  }
  auto dispatch = [this](const httplib::Request& request, httplib::Response& response) {
    std::function<void(const httplib::Request&, httplib::Response&)> handler;
    {
      std::lock_guard lock(mutex_);
      ++hits_[request.path];
      auto found = routes_.find(request.path);
      if (found != routes_.end()) handler = found->second;
    }
    if (handler) {
      handler(request, response);
    } else {
      response.status = 404;
    }
  };
  server_->Get(".*", dispatch);
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server that is already listening.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ReleaseServer::~ReleaseServer() {
  *closing_ = true;
  server_->stop();
  thread_.join();
}

void ReleaseServer::serve(const std::string& path, Reply reply) {
  handle(path, [reply](const httplib::Request&, httplib::Response& response) {
    response.status = reply.status;
    if (!reply.body.empty() || reply.status == 200) {
      response.set_content(reply.body, reply.content_type.c_str());
    }
  });
}

void ReleaseServer::handle(
    const std::string& path,
    std::function<void(const httplib::Request&, httplib::Response&)> handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

void ReleaseServer::trickle(const std::string& path,
                            std::optional<std::chrono::milliseconds> interval) {
  handle(path,
         [closing = closing_, interval](const httplib::Request&, httplib::Response& response) {
           response.set_chunked_content_provider(
               "application/json",
               [closing, interval, sent = false](size_t, httplib::DataSink& sink) mutable {
                 if (interval || !sent) {
                   if (!sink.write("{", 1)) return false;
                   sent = true;
                 }
                 const auto until =
                     std::chrono::steady_clock::now() + interval.value_or(std::chrono::seconds(1));
                 while (std::chrono::steady_clock::now() < until) {
                   if (*closing) return false;
                   std::this_thread::sleep_for(std::chrono::milliseconds(10));
                 }
                 return true;
               });
         });
}

int ReleaseServer::hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto found = hits_.find(path);
  return found == hits_.end() ? 0 : found->second;
}

std::string ReleaseServer::url(const std::string& path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

MinisignKeys::MinisignKeys(const std::filesystem::path& folder) : folder_(folder) {
  std::filesystem::create_directories(folder_);
  run("minisign -G -W -f -p " + quoted(folder_ / "key.pub") + " -s " + quoted(folder_ / "key.sec"));
  pubkey_ = base64(read_file(folder_ / "key.pub"));
}

std::string MinisignKeys::sign(const std::filesystem::path& file, bool legacy,
                               const std::string& trusted_comment) const {
  auto signature = folder_ / (file.filename().string() + ".minisig");
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(folder_ / "key.sec") +
      " -x " + quoted(signature) + " -t '" + trusted_comment + "' -m " + quoted(file));
  return base64(read_file(signature));
}

}  // namespace km::testing
