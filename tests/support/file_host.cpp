#include "support/file_host.h"

#include <httplib.h>

#include <algorithm>

namespace km::testing {

FileHost::FileHost(int port) : server_(std::make_unique<httplib::Server>()) {
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::optional<std::string> range;
    if (req.has_header("Range")) range = req.get_header_value("Range");
    std::optional<size_t> start;
    if (!req.ranges.empty() && req.ranges.front().first >= 0) {
      start = static_cast<size_t>(req.ranges.front().first);
    }
    // The host answers ranges itself; httplib would cut the body a second time.
    const_cast<httplib::Request&>(req).ranges.clear();

    HostedFile file;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(
          {req.path, range, req.get_header_value("User-Agent"), req.get_header_value("Accept")});
      auto found = files_.find(req.path);
      if (found == files_.end()) {
        res.status = 404;
        return;
      }
      file = found->second;
    }
    if (file.status != 0) {
      res.status = file.status;
      res.set_content("refused", "text/plain");
      return;
    }
    if (!file.redirect_to.empty()) {
      res.set_redirect(file.redirect_to);
      return;
    }
    size_t from = 0;
    if (start && !file.ignore_range) {
      if (*start >= file.content.size()) {
        res.status = 416;
        return;
      }
      from = static_cast<size_t>(static_cast<long>(*start) + file.range_shift);
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                          std::to_string(file.content.size() - 1) + "/" +
                                          std::to_string(file.content.size()));
    } else {
      res.status = 200;
    }
    std::string body = file.content.substr(std::min(from, file.content.size())) +
                       std::string(file.extra_bytes, 'X');
    auto shared = std::make_shared<std::string>(std::move(body));
    const size_t end = std::min(shared->size(), file.close_after.value_or(shared->size()));
    if (file.close_delimited) {
      res.set_header("Connection", "close");
      res.set_content_provider("application/octet-stream",
                               [this, shared, file, end](size_t offset, httplib::DataSink& sink) {
                                 // Giving up closes the connection at once, which is
                                 // the end of such a body.
                                 if (offset >= end) return false;
                                 size_t n = std::min(end - offset, file.chunk_bytes);
                                 return sink.write(shared->data() + offset, n) && !stopping_;
                               });
      return;
    }
    res.set_content_provider(
        shared->size(), "application/octet-stream",
        [this, shared, file, end](size_t offset, size_t length, httplib::DataSink& sink) {
          // The announced length is not reached: the connection breaks here.
          if (offset >= end) return false;
          length = std::min(length, end - offset);
          const bool before_stall = file.stall_after && offset < *file.stall_after;
          if (file.stall_after && !before_stall) {
            while (!stopping_ && !released_) {
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (stopping_) return false;
          }
          size_t n = std::min(length, file.chunk_bytes);
          if (before_stall) n = std::min(n, *file.stall_after - offset);
          if (!sink.write(shared->data() + offset, n)) return false;
          if (file.chunk_pause.count() > 0) std::this_thread::sleep_for(file.chunk_pause);
          return !stopping_;
        });
  });
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a loop that runs.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FileHost::release_stalls() { released_ = true; }

FileHost::~FileHost() {
  stopping_ = true;
  server_->stop();
  thread_.join();
}

std::string FileHost::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FileHost::put(const std::string& path, HostedFile file) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(file);
}

std::vector<RecordedRequest> FileHost::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace km::testing
