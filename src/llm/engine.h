// The language-model engine: the one managed object through which every model request goes.
// It owns the local model server (a child process started on first use and reused), and
// llm_generate runs a request through it: token budget, streamed answer, validation, one
// retry, deadline and cancellation.
//
// Thread-safe. Several generations may run at once; the server slot is held only while a
// call makes sure the server runs, and by shutdown at exit. Calls block their thread. A call
// holds a lease of the server it uses: the server is not replaced under it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "llm/chat.h"
#include "llm/client.h"
#include "llm/error.h"
#include "llm/fair_mutex.h"
#include "llm/server_args.h"
#include "llm/validators.h"
#include "model/model_catalog.h"
#include "platform/child_process.h"
#include "util/mutex.h"

namespace km::llm {

class ServerChild;

// The limits of a server start; tests shorten them.
struct ServerTimings {
  // A start may take load_wait and the time a slow disk needs to read the model's files (at
  // load_bytes_per_second), from the child's start to its first healthy answer: a large model
  // on a slow disk loads for many minutes.
  std::chrono::milliseconds load_wait{300'000};
  uint64_t load_bytes_per_second = uint64_t{10} << 20;
  std::chrono::milliseconds health_interval{100};
  // A server that accepts but never answers counts as not ready after this; also the limit of
  // the health request that tells a hung server from a slow one after a request timed out.
  std::chrono::milliseconds health_request_limit{2000};
};

// How long a server may take to load model files of this many bytes.
std::chrono::milliseconds server_load_limit(const ServerTimings& timings, uint64_t model_bytes);

// Told true when a call begins to wait for the model server to load its model, and false when
// that wait has ended, whichever way.
using ServerLoadWatch = std::function<void(bool loading)>;

// How long a call waits for its server, and who may end the wait.
struct ServerWait {
  // A server still loading then is kept loading for the next call.
  std::chrono::steady_clock::time_point give_up = std::chrono::steady_clock::time_point::max();
  // Stopped, the wait ends within a moment, and a load that no other call waits for is stopped.
  std::stop_token cancel;
  ServerLoadWatch loading;
};

// The one server slot; it keeps its key for the life of the engine.
struct ServerState {
  std::filesystem::path engine_path;
  std::string api_key;
  uint16_t port = 0;
  LlmClient client;
  // Shared with the leases of the calls it serves.
  std::shared_ptr<ServerChild> child;
  // The model the running child was started with.
  std::string model_id;
  // Counts the children started.
  uint64_t server_number = 0;
  // A child still loading its model when the call that started it could wait no longer: the
  // next call for that model waits on for it, within the same load limit, rather than loading
  // the model again from the start.
  struct Loading {
    std::unique_ptr<ServerChild> child;
    std::string model_id;
    std::chrono::steady_clock::time_point deadline;
    // Once the child has told it; port and client above are then the loading child's.
    std::optional<uint16_t> port;
  };
  std::optional<Loading> loading;

  ServerState();
  ~ServerState();
  ServerState(ServerState&&) noexcept;
  ServerState& operator=(ServerState&&) noexcept;
};

// What the end of a lease wakes: calls waiting for the server's other calls to end.
struct ServerUsers {
  Mutex mutex;
  CondVar changed;
};

// A running server lent to one call. While a lease is held, a call for another model waits
// instead of stopping the server, and the deletion of its model stops it only when the last
// lease ends; the program's end and a hand-over stop it at once. Copies share the lease.
class ServerLease {
 public:
  ServerLease() = default;
  const LlmClient& client() const { return client_; }
  // Which start of the server this is; every start of a child takes the next number.
  uint64_t server_number() const { return server_number_; }

 private:
  friend class LlmEngine;
  struct Hold;
  LlmClient client_;
  uint64_t server_number_ = 0;
  std::shared_ptr<Hold> hold_;
};

class LlmEngine {
 public:
  LlmEngine(std::filesystem::path models_path, std::vector<model::ModelFiles> models,
            std::filesystem::path engine_path, std::shared_ptr<platform::ProcessSpawner> spawner,
            ServerTimings timings = {});
  ~LlmEngine();
  LlmEngine(const LlmEngine&) = delete;
  LlmEngine& operator=(const LlmEngine&) = delete;

  // How a running server is judged before it is reused: while it runs, serves the model and
  // takes connections; after a request to it failed, also only when it answers a health check
  // (a crashed server may still take connections for a moment while it ends).
  enum class ReuseCheck { Running, Health };

  // Makes sure a server for the model runs and lends it; one of another model is replaced once
  // the calls it serves have ended (this waits for them). Never call it holding a lease. A
  // server still loading at give_up is kept loading for the next call; one whose wait was
  // cancelled is stopped, unless another call waits for the same model.
  // Errors: ModelFilesMissing, EngineBinaryMissing, Transport (the program cannot be started),
  // ServerStartTimeout (not ready within its load limit), RequestTimeout (give_up came first),
  // Cancelled once the wait's token is stopped or shutdown or a hand-over has begun.
  LlmResult<ServerLease> ensure_server(std::string_view model_id,
                                       ReuseCheck check = ReuseCheck::Running,
                                       const ServerWait& wait = {});

  // A request through the lease timed out: asks the server's health within the health request
  // limit and, when it does not answer (stopped, deadlocked, swapping), stops it so that the
  // next call starts another. True when it was found hung. A server that stopped answering
  // still takes connections (the kernel queues them), so nothing else tells it from a slow one.
  bool replace_if_unresponsive(const ServerLease& lease);

  // The program is ending: stops the running server, if any, and starts none from then on. A
  // start in progress gives up (its child is stopped) and is waited for. Not from inside a
  // generation.
  void shutdown();
  // The process is about to be handed to another program (an update): stops the server as
  // shutdown does, until resume_after_hand_over, should the other program not start.
  void stop_for_hand_over();
  void resume_after_hand_over();
  // True once shutdown has begun, and during a hand-over; requests failing then count as
  // cancelled.
  bool shutting_down() const { return shutting_down_.load() || handing_over_.load(); }

  // The model's files are being deleted: a server running that model stops, at once when no
  // call uses it, else when its last lease ends. Waits for the slot (a start in progress).
  void release_model(std::string_view model_id);
  // The same without waiting: false, having done nothing, while the slot is busy.
  bool try_release_model(std::string_view model_id);

  // The running server's process id, for diagnostics and tests.
  std::optional<int> server_pid();

  const std::filesystem::path& models_path() const { return models_path_; }
  const std::vector<model::ModelFiles>& models() const { return models_; }
  const std::filesystem::path& engine_path() const { return engine_path_; }

 private:
  // Starts a child loading the model into the slot, which is server_'s.
  LlmResult<void> start_server(ServerState& slot, const std::string& model_id,
                               const ModelPaths& paths) KM_REQUIRES(server_mutex_);
  // Waits for the slot's loading child to serve, until its load limit, give_up or a cancel;
  // makes it the slot's child when it does.
  LlmResult<void> finish_start(ServerState& slot, const ServerWait& wait)
      KM_REQUIRES(server_mutex_);
  // The child's port before the deadline; none once it cannot come, the wait is cancelled or
  // shutdown has begun.
  std::optional<uint16_t> wait_port(ServerChild& child,
                                    std::chrono::steady_clock::time_point deadline,
                                    const std::stop_token& cancel);
  // Waits until no call uses the slot's child or a server of a deleted model; false once the
  // wait is cancelled or shutdown or a hand-over has begun.
  bool wait_for_calls_to_end(const ServerState& slot, const std::stop_token& cancel)
      KM_REQUIRES(server_mutex_);
  // Counts the calls waiting for the slot, by model.
  void note_waiting(std::string_view model_id, int change);
  bool others_wait_for(std::string_view model_id);
  void release_locked(std::string_view model_id) KM_REQUIRES(server_mutex_);
  // Stops every server, the lent ones too.
  void stop_servers();
  ServerLease lease_of(const ServerState& slot) const KM_REQUIRES(server_mutex_);

  std::filesystem::path models_path_;
  std::vector<model::ModelFiles> models_;
  std::filesystem::path engine_path_;
  std::shared_ptr<platform::ProcessSpawner> spawner_;
  ServerTimings timings_;
  std::atomic<bool> shutting_down_{false};
  std::atomic<bool> handing_over_{false};
  std::shared_ptr<ServerUsers> users_ = std::make_shared<ServerUsers>();
  FairMutex server_mutex_;
  std::optional<ServerState> server_ KM_GUARDED_BY(server_mutex_);
  // Servers of deleted models that calls still use; each ends with its last lease.
  std::vector<std::weak_ptr<ServerChild>> retired_ KM_GUARDED_BY(server_mutex_);
  Mutex waiting_mutex_;
  std::map<std::string, int, std::less<>> waiting_ KM_GUARDED_BY(waiting_mutex_);
};

// A model request, owned by the call.
struct GenerateRequest {
  std::string model_id;
  std::vector<ChatMessage> messages;
  std::chrono::nanoseconds total_timeout{};
  std::chrono::nanoseconds idle_timeout{};
  // Called only while the prompt is over budget; may hold the caller's state by reference.
  Shrinker shrinker = never_shrink();
  Validator validator = accept_any_answer;
  std::stop_token cancel;
  // Told while the call waits for the model to load.
  ServerLoadWatch load_watch;
  uint32_t n_predict = 0;
  uint32_t ctx_tokens = 0;
  uint32_t margin = 0;
  LlmConsumer consumer = LlmConsumer::TextReport;
};

struct GenerateOutput {
  std::string text;
  uint32_t prompt_tokens = 0;
  uint32_t completion_tokens = 0;
  FinishReason finish_reason = FinishReason::Other;
  uint8_t retries = 0;
};

// The fixed limits of each kind of caller.
struct CallProfile {
  LlmConsumer consumer;
  std::chrono::seconds total_timeout;
  std::chrono::seconds idle_timeout;
  uint32_t n_predict;
  uint32_t ctx_tokens;
  uint32_t margin;
  Validator validator;
};
inline constexpr CallProfile kModelCheckProfile{
    LlmConsumer::TextReport, std::chrono::seconds(60), std::chrono::seconds(30), 64, 2048, 128,
    accept_any_answer};
inline constexpr CallProfile kReportTextProfile{
    LlmConsumer::TextReport, std::chrono::seconds(480), std::chrono::seconds(60), 1536, 8192, 512,
    validate_report_markdown};
inline constexpr CallProfile kScreenshotNoteProfile{
    LlmConsumer::Vision, std::chrono::seconds(90), std::chrono::seconds(60), 160, 8192, 512,
    validate_vision_note};
inline constexpr CallProfile kCategorySuggestProfile{LlmConsumer::CategorySuggest,
                                                     std::chrono::seconds(180),
                                                     std::chrono::seconds(60),
                                                     1024,
                                                     8192,
                                                     512,
                                                     extract_json_array};

// A request with the profile's limits and validator; the shrinker never shrinks and the token
// is one nothing cancels until the caller sets its own.
GenerateRequest make_request(const CallProfile& profile, std::string model_id,
                             std::vector<ChatMessage> messages);

// Tokens left for the prompt: ctx_tokens - n_predict - margin, 0 when they do not fit.
uint32_t prompt_budget(uint32_t ctx_tokens, uint32_t n_predict, uint32_t margin);

LlmResult<GenerateOutput> llm_generate(LlmEngine& engine, GenerateRequest request);

}  // namespace km::llm
