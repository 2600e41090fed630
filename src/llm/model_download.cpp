#include "llm/model_download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "app/tasks.h"
#include "http_download/download.h"
#include "llm/model_paths.h"
#include "platform/system_resources.h"
#include "runtime/task.h"

namespace km::llm {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kModelRepositoryHost = "https://huggingface.co";
constexpr uint64_t kSpareBytes = 512ull * 1024 * 1024;
constexpr size_t kHashReadBytes = 1024 * 1024;

std::string system_text(int error) { return std::system_category().message(error); }

uint8_t percent_of(uint64_t done, uint64_t total) {
  return static_cast<uint8_t>(std::min(done, total) * 100 / total);
}

// Emits a percentage of the phase when it differs from the last one sent.
void report_percent(const app::App& app, std::string_view phase, uint64_t done, uint64_t total,
                    uint8_t& last_percent) {
  if (total == 0) return;
  uint8_t percent = percent_of(done, total);
  if (percent == last_percent) return;
  last_percent = percent;
  emit_download_progress(app, {std::string(phase), percent, std::nullopt, done, total});
}

// The expected digest as compared: trimmed and lower-cased; empty when it is no digest at all.
std::string normalized_digest(std::string_view text) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string digest;
  for (char c : text) {
    char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    if (!((lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'f'))) return {};
    digest.push_back(lower);
  }
  return digest.size() == 64 ? digest : std::string();
}

AppError unknown_digest_error(const fs::path& file) {
  return model_error(
      fmt::format("モデルファイルの正しい SHA256 が登録されていないため検証できません（{}）",
                  file.filename().string()));
}

// How the page names a network failure; none for the failures it shows as they are.
std::optional<std::string> event_cause(http::NetworkCause cause) {
  switch (cause) {
    case http::NetworkCause::HostUnknown:
      return "hostUnknown";
    case http::NetworkCause::Unreachable:
      return "unreachable";
    case http::NetworkCause::Refused:
      return "refused";
    case http::NetworkCause::TimedOut:
      return "timedOut";
    case http::NetworkCause::Interrupted:
      return "interrupted";
    case http::NetworkCause::Other:
      break;
  }
  return std::nullopt;
}

// The cause in words, the client's own text kept in brackets for whoever reads a report.
std::string network_error_text(const http::DownloadError& error) {
  std::string_view words;
  switch (error.cause) {
    case http::NetworkCause::HostUnknown:
      words = "ホスト名を解決できません。ネットワークに接続されているか確認してください";
      break;
    case http::NetworkCause::Unreachable:
      words = "ホストに到達できません。ネットワークに接続されているか確認してください";
      break;
    case http::NetworkCause::Refused:
      words = "接続が拒否されました";
      break;
    case http::NetworkCause::TimedOut:
      words = "接続がタイムアウトしました";
      break;
    case http::NetworkCause::Interrupted:
      words = "接続が途中で切れました。もう一度取得すると続きから再開します";
      break;
    case http::NetworkCause::Other:
      return error.message;
  }
  return fmt::format("DL に失敗しました: {}（{}）", words, error.message);
}

std::string transfer_error_text(const http::DownloadError& error, uint64_t expected_bytes) {
  switch (error.kind) {
    case http::DownloadErrorKind::HttpStatus:
      return fmt::format("DL に失敗しました: HTTP {}", error.status);
    case http::DownloadErrorKind::Cancelled:
      return "キャンセルされました";
    case http::DownloadErrorKind::TooLarge:
      return fmt::format("DL に失敗しました: 想定サイズ（{} バイト）を超えるデータを受信しました",
                         expected_bytes);
    case http::DownloadErrorKind::BadRange:
      return fmt::format("DL に失敗しました: 再開位置が要求と一致しません（{}）", error.message);
    case http::DownloadErrorKind::Transport:
      return network_error_text(error);
    case http::DownloadErrorKind::File:
    case http::DownloadErrorKind::Overlong:
      break;
  }
  return error.message;
}

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

// What the background task works with.
struct DownloadJob {
  std::shared_ptr<app::App> app;
  std::shared_ptr<const ModelSource> source;
  std::shared_ptr<platform::SystemResources> resources;
  model::ModelCatalogEntry entry;
  fs::path models_dir;
};

Result<void> download_both_files(const DownloadJob& job, std::stop_token cancel,
                                 std::optional<std::string>& network_cause) {
  std::error_code ec;
  fs::create_directories(job.models_dir, ec);
  if (ec) return fail(model_error(ec.message()));

  const auto& resources = job.resources;
  if (!resources) {
    return fail(model_error("空き容量の取得に失敗しました: 空き容量を調べる手段がありません"));
  }
  auto free_bytes = free_disk_bytes(*resources, job.models_dir);
  if (!free_bytes) return fail(free_bytes.error());
  if (*free_bytes < required_free_bytes(job.entry)) {
    return fail(model_error("ディスクの空き容量が不足しています"));
  }

  const model::ModelCatalogEntry& e = job.entry;
  ModelFileDownload model{model_file_url(job.source->host, e.repo, e.revision, e.gguf_file),
                          job.models_dir / e.gguf_file,
                          std::string(e.gguf_sha256),
                          "downloading-model",
                          e.gguf_bytes,
                          job.source->ca_file};
  if (auto done = download_model_file(model, *job.app, cancel, &network_cause); !done) {
    return done;
  }
  ModelFileDownload mmproj{model_file_url(job.source->host, e.repo, e.revision, e.mmproj_file),
                           job.models_dir / e.mmproj_file,
                           std::string(e.mmproj_sha256),
                           "downloading-mmproj",
                           e.mmproj_bytes,
                           job.source->ca_file};
  return download_model_file(mmproj, *job.app, cancel, &network_cause);
}

// Runs with the slot claimed; gives it back after the final event, however the task ends.
void model_download_task(const DownloadJob& job, std::shared_ptr<ModelDownloadState> state,
                         std::stop_token cancel) {
  struct SlotGuard {
    std::shared_ptr<ModelDownloadState> state;
    ~SlotGuard() { state->finish_model_download(); }
  } guard{std::move(state)};

  std::optional<std::string> network_cause;
  auto done = download_both_files(job, cancel, network_cause);
  DownloadProgress last;
  if (done) {
    last = {"complete", 100, std::nullopt, std::nullopt, std::nullopt};
  } else {
    last.phase = cancel.stop_requested() ? "cancelled" : "error";
    last.message = app_error_message(done.error());
    if (last.phase == "error") last.cause = network_cause;
  }
  emit_download_progress(*job.app, last);
}

}  // namespace

nlohmann::ordered_json download_progress_json(const DownloadProgress& p) {
  nlohmann::ordered_json json;
  json["phase"] = p.phase;
  if (p.percent) json["percent"] = *p.percent;
  if (p.message) json["message"] = *p.message;
  if (p.completed_bytes) json["completed_bytes"] = *p.completed_bytes;
  if (p.total_bytes) json["total_bytes"] = *p.total_bytes;
  if (p.cause) json["cause"] = *p.cause;
  return json;
}

void emit_download_progress(const app::App& app, const DownloadProgress& progress) {
  try {
    app.emit(kDownloadProgressEvent, download_progress_json(progress));
  } catch (const std::exception&) {
    // The page misses one update; the download goes on.
  }
}

Result<std::stop_source> ModelDownloadState::begin_model_download() {
  MutexLock lock(mutex_);
  if (running_) return fail(model_error("別のモデル取得が実行中です"));
  running_ = true;
  cancel_.reset();
  cancel_.emplace();
  return *cancel_;
}

void ModelDownloadState::finish_model_download() {
  MutexLock lock(mutex_);
  running_ = false;
  cancel_.reset();
}

void ModelDownloadState::cancel_model_download() {
  MutexLock lock(mutex_);
  if (cancel_) cancel_->request_stop();
}

bool ModelDownloadState::running() const {
  MutexLock lock(mutex_);
  return running_;
}

std::shared_ptr<const ModelSource> builtin_model_source() {
  static const auto builtin = std::make_shared<const ModelSource>(
      ModelSource{std::string(kModelRepositoryHost),
                  std::vector<model::ModelCatalogEntry>(model::catalog_entries().begin(),
                                                        model::catalog_entries().end()),
                  {}});
  return builtin;
}

const model::ModelCatalogEntry* find_model(const ModelSource& source, std::string_view id) {
  for (const auto& entry : source.catalog) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

std::string model_file_url(std::string_view host, std::string_view repo, std::string_view revision,
                           std::string_view file) {
  return fmt::format("{}/{}/resolve/{}/{}", host, repo, revision, file);
}

fs::path part_path(const fs::path& final_path) {
  fs::path part = final_path;
  if (final_path.has_extension()) {
    part.replace_extension(final_path.extension().string() + ".part");
  } else {
    part.replace_extension("part");
  }
  return part;
}

void to_hex_lower(std::span<const uint8_t> bytes, std::string& out) {
  constexpr char kDigits[] = "0123456789abcdef";
  for (uint8_t byte : bytes) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0f]);
  }
}

Result<uint64_t> free_disk_bytes(platform::SystemResources& resources, const fs::path& path) {
  auto free_bytes = resources.free_disk_bytes(path);
  if (!free_bytes) {
    return fail(model_error("空き容量の取得に失敗しました: " + free_bytes.error().detail));
  }
  return *free_bytes;
}

uint64_t required_free_bytes(const model::ModelCatalogEntry& entry) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t sum =
      entry.gguf_bytes > kMax - entry.mmproj_bytes ? kMax : entry.gguf_bytes + entry.mmproj_bytes;
  return sum > kMax - kSpareBytes ? kMax : sum + kSpareBytes;
}

Result<void> verify_sha256(const fs::path& path, std::string_view expected_sha256,
                           uint8_t& last_percent, const app::App& app) {
  std::string expected = normalized_digest(expected_sha256);
  if (expected.empty()) return fail(unknown_digest_error(path));
  if (sodium_init() < 0) return fail(model_error("SHA256 を計算できません"));

  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(model_error(system_text(errno)));
  FdCloser closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(model_error(system_text(errno)));
  uint64_t size = static_cast<uint64_t>(info.st_size);

  crypto_hash_sha256_state hash;
  crypto_hash_sha256_init(&hash);
  std::vector<uint8_t> buffer(kHashReadBytes);
  uint64_t read_so_far = 0;
  for (;;) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(model_error(system_text(errno)));
    }
    if (got == 0) break;
    crypto_hash_sha256_update(&hash, buffer.data(), static_cast<unsigned long long>(got));
    read_so_far += static_cast<uint64_t>(got);
    report_percent(app, "verifying", read_so_far, size, last_percent);
  }
  uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&hash, digest);
  std::string actual;
  to_hex_lower(digest, actual);
  if (actual != expected) {
    return fail(model_error("モデルファイルの完全性検証に失敗しました（SHA256 不一致）"));
  }
  return {};
}

Result<void> download_model_file(const ModelFileDownload& file, const app::App& app,
                                 std::stop_token cancel,
                                 std::optional<std::string>* network_cause) {
  fs::path part = part_path(file.final_path);
  std::error_code ec;

  // A final file of the expected size was verified when it got its name.
  if (file.expected_bytes != 0) {
    uint64_t length = fs::file_size(file.final_path, ec);
    if (!ec && length == file.expected_bytes) {
      emit_download_progress(app, {file.phase, 100, std::nullopt, length, length});
      return {};
    }
  }
  // Without a digest to compare, nothing could ever be installed: fetch nothing.
  if (normalized_digest(file.expected_sha256).empty()) {
    return fail(unknown_digest_error(file.final_path));
  }

  uint64_t on_disk = fs::file_size(part, ec);
  if (ec) on_disk = 0;
  bool resume = on_disk > 0 && on_disk < file.expected_bytes;

  uint8_t last_percent = 255;
  http::DownloadRequest request;
  request.url = file.url;
  request.file = part;
  request.resume_from = resume ? on_disk : 0;
  request.max_file_bytes = file.expected_bytes;
  request.ca_file = file.ca_file;
  request.on_progress = [&](uint64_t done) {
    report_percent(app, file.phase, done, file.expected_bytes, last_percent);
  };
  auto transferred = http::download_to_file(request, cancel);
  if (!transferred) {
    if (network_cause && transferred.error().kind == http::DownloadErrorKind::Transport) {
      *network_cause = event_cause(transferred.error().cause);
    }
    return fail(model_error(transfer_error_text(transferred.error(), file.expected_bytes)));
  }
  // A body without a length ends where the connection ends, so an early close looks like a
  // finished transfer. Hashing a short file could only fail and delete it; kept, it resumes.
  if (file.expected_bytes != 0 && transferred->file_bytes < file.expected_bytes) {
    if (network_cause) *network_cause = event_cause(http::NetworkCause::Interrupted);
    return fail(
        model_error(fmt::format("DL に失敗しました: 接続が途中で切れました（{} / {} "
                                "バイト）。もう一度取得すると続きから再開します",
                                transferred->file_bytes, file.expected_bytes)));
  }

  emit_download_progress(app, {"verifying", 0, std::nullopt, 0, file.expected_bytes});
  uint8_t verify_percent = 255;
  if (auto verified = verify_sha256(part, file.expected_sha256, verify_percent, app); !verified) {
    fs::remove(part, ec);
    return verified;
  }
  fs::rename(part, file.final_path, ec);
  if (ec) return fail(model_error(ec.message()));
  return {};
}

Result<void> llm_download_model(const DownloadDeps& deps, const std::string& model_id) {
  const auto& app = deps.app;
  const auto source = deps.source ? deps.source : builtin_model_source();
  const model::ModelCatalogEntry* entry = find_model(*source, model_id);
  if (entry == nullptr) return fail(model_error("未知のモデルです: " + model_id));
  if (!app) return fail(model_error("ダウンロードの状態がありません"));
  auto dir = models_dir(*app);
  if (!dir) return fail(dir.error());
  const auto& state = deps.state;
  if (!state) return fail(model_error("ダウンロードの状態がありません"));

  // The slot is claimed here, so a second request is told at once instead of never.
  auto cancel = state->begin_model_download();
  if (!cancel) return fail(cancel.error());
  DownloadJob job{app, source, deps.resources, *entry, *dir};
  auto started = app::spawn_task(
      *app, "model download",
      [job = std::move(job), state, cancel = *cancel](std::stop_token stop) mutable {
        // The end of the program cancels the download like the user's cancel does.
        std::stop_callback forward(stop, [&cancel] { cancel.request_stop(); });
        model_download_task(job, state, cancel.get_token());
      });
  if (!started) {
    state->finish_model_download();
    return fail(model_error(app_error_message(started.error())));
  }
  return {};
}

}  // namespace km::llm
