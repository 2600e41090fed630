// Downloading a catalogue model: its two files fetched one after the other into ".part" files
// that a later attempt resumes with a range request, each checked against its SHA-256 digest
// before it gets its final name. Progress, the end and every failure of the background task
// reach the page only as "model-download-progress" events.
//
// At most one download runs at a time: the command claims the slot in ModelDownloadState before
// it starts the task, and the task gives it back after its final event.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "model/model_catalog.h"
#include "platform/system_resources.h"
#include "util/app_error.h"
#include "util/mutex.h"

namespace km::llm {

inline constexpr std::string_view kDownloadProgressEvent = "model-download-progress";

// Payload of the progress event; absent members are left out of its JSON form.
struct DownloadProgress {
  std::string phase;
  std::optional<uint8_t> percent;
  std::optional<std::string> message;
  std::optional<uint64_t> completed_bytes;
  std::optional<uint64_t> total_bytes;
  // On an "error" that the network caused: "hostUnknown", "unreachable", "refused",
  // "timedOut" or "interrupted", so that the page can say it in the user's language.
  std::optional<std::string> cause = std::nullopt;
};

// Members in the order phase, percent, message, completed_bytes, total_bytes, cause.
nlohmann::ordered_json download_progress_json(const DownloadProgress& progress);

// Emits the event; a failure to emit is ignored.
void emit_download_progress(const app::App& app, const DownloadProgress& progress);

// The one download slot of the process, and the running task's cancellation. Thread-safe.
class ModelDownloadState {
 public:
  // Claims the slot and returns the task's new cancellation source; fails with
  // "別のモデル取得が実行中です" when a task holds it already.
  Result<std::stop_source> begin_model_download();
  // Frees the slot and drops the stored cancellation.
  void finish_model_download();
  // Fires the running task's cancellation; nothing happens when no task runs.
  void cancel_model_download();
  bool running() const;

 private:
  mutable Mutex mutex_;
  bool running_ KM_GUARDED_BY(mutex_) = false;
  std::optional<std::stop_source> cancel_ KM_GUARDED_BY(mutex_);
};

// Where model files come from and which models exist. The program uses the built-in catalogue
// and the public model repository; tests register their own as managed state, which the
// command layer hands in.
struct ModelSource {
  // "https://host" without a trailing slash; a file is at {host}/{repo}/resolve/{revision}/{file}.
  std::string host;
  std::vector<model::ModelCatalogEntry> catalog;
  // A certificate bundle used in place of the system store; empty for the system's.
  std::filesystem::path ca_file;
};

// The built-in catalogue and the public model repository.
std::shared_ptr<const ModelSource> builtin_model_source();
const model::ModelCatalogEntry* find_model(const ModelSource& source, std::string_view id);

// The address of one file of the entry's repository at the entry's pinned revision.
std::string model_file_url(std::string_view host, std::string_view repo, std::string_view revision,
                           std::string_view file);

// The final path with ".part" appended to its extension ("x.gguf" -> "x.gguf.part"), or the
// extension "part" for a name without one.
std::filesystem::path part_path(const std::filesystem::path& final_path);

// Appends each byte as two lower-case hexadecimal digits.
void to_hex_lower(std::span<const uint8_t> bytes, std::string& out);

// Hashes the file in 1 MiB reads, emitting "verifying" percentages that differ from
// last_percent, and compares with the expected digest (blanks around it and letter case do not
// matter). An expected digest that is not 64 hexadecimal digits never matches.
Result<void> verify_sha256(const std::filesystem::path& path, std::string_view expected_sha256,
                           uint8_t& last_percent, const app::App& app);

struct ModelFileDownload {
  std::string url;
  std::filesystem::path final_path;
  std::string expected_sha256;
  std::string phase;
  uint64_t expected_bytes = 0;
  std::filesystem::path ca_file;
};

// One file: skipped when the final file has the expected size already; otherwise fetched into
// its ".part" file (resumed when that is shorter than expected), hashed, and renamed. A
// transfer that ends short of the expected size fails and keeps the ".part" file. A failure
// the network caused stores its event cause in network_cause.
Result<void> download_model_file(const ModelFileDownload& file, const app::App& app,
                                 std::stop_token cancel,
                                 std::optional<std::string>* network_cause = nullptr);

// The free bytes of the volume holding the path; fails with "空き容量の取得に失敗しました: {}".
Result<uint64_t> free_disk_bytes(platform::SystemResources& resources,
                                 const std::filesystem::path& path);

// The free bytes the download of both files needs: their sizes and 512 MiB to spare.
uint64_t required_free_bytes(const model::ModelCatalogEntry& entry);

// What a download works with, handed in by the command layer: the application (events, data
// folder, task group), where the files come from, the one slot, and the free-space probe.
struct DownloadDeps {
  std::shared_ptr<app::App> app;
  std::shared_ptr<const ModelSource> source;
  // Without a slot the command is refused; without the probe the task fails before fetching.
  std::shared_ptr<ModelDownloadState> state;
  std::shared_ptr<platform::SystemResources> resources;
};

// The command: checks the id and the folder, claims the slot (refused while a download runs)
// and starts the task on a thread of its own; answers before anything is fetched.
Result<void> llm_download_model(const DownloadDeps& deps, const std::string& model_id);

}  // namespace km::llm
