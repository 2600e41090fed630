#include "llm/engine.h"

#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

#include "llm/server_child.h"
#include "util/existing_file.h"
#include "util/log.h"
#include "util/random_hex.h"

namespace km::llm {
namespace {

using Clock = std::chrono::steady_clock;

// One health request; a status of 2xx is ready, anything else (or no answer within the
// limit, or a cancel first) is not.
bool healthy(const LlmClient& client, std::chrono::milliseconds limit,
             const std::stop_token& cancel = {}) {
  auto started = HttpExchange::start(*client.http, {.url = client.base_url + "/health",
                                                    .bearer = {},
                                                    .json_body = std::nullopt,
                                                    .timeout = limit});
  if (!started) return false;
  // Waited in slices, so that a cancel need not wait for the limit.
  constexpr auto kSlice = std::chrono::milliseconds(100);
  for (;;) {
    auto wake = (*started)->wait(std::min(limit, kSlice));
    if (wake.failure || cancel.stop_requested()) return false;
    if (wake.ended) break;
  }
  const long status = (*started)->status();
  return status >= 200 && status <= 299;
}

// True when the loopback port refuses a connection. A server that crashed can count as running
// for a while after its port has closed (the kernel taking its threads down, a core being
// written): a refusal says it serves nothing more. Anything else (a connection, a full
// backlog) leaves it in use.
bool port_refuses(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int error = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd done{fd, POLLOUT, 0};
      socklen_t length = sizeof error;
      if (::poll(&done, 1, 100) <= 0 ||
          ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = 0;
      }
    }
  }
  ::close(fd);
  return error == ECONNREFUSED;
}

}  // namespace

struct ServerLease::Hold {
  Hold(std::shared_ptr<ServerChild> used, std::shared_ptr<ServerUsers> waiting)
      : child(std::move(used)), users(std::move(waiting)) {}
  ~Hold() {
    // The last lease of a server that the slot let go stops it here.
    child.reset();
    MutexLock lock(users->mutex);
    users->changed.notify_all();
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  std::shared_ptr<ServerChild> child;
  std::shared_ptr<ServerUsers> users;
};

std::chrono::milliseconds server_load_limit(const ServerTimings& timings, uint64_t model_bytes) {
  const uint64_t per_second = std::max<uint64_t>(timings.load_bytes_per_second, 1);
  const uint64_t reading_ms =
      model_bytes / per_second * 1000 + model_bytes % per_second * 1000 / per_second;
  return timings.load_wait + std::chrono::milliseconds(reading_ms);
}

namespace {

uint64_t file_bytes(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

}  // namespace

ServerState::ServerState() = default;
ServerState::~ServerState() = default;
ServerState::ServerState(ServerState&&) noexcept = default;
ServerState& ServerState::operator=(ServerState&&) noexcept = default;

LlmEngine::LlmEngine(std::filesystem::path models_path, std::vector<model::ModelFiles> models,
                     std::filesystem::path engine_path,
                     std::shared_ptr<platform::ProcessSpawner> spawner, ServerTimings timings)
    : models_path_(std::move(models_path)),
      models_(std::move(models)),
      engine_path_(std::move(engine_path)),
      spawner_(std::move(spawner)),
      timings_(timings) {}

LlmEngine::~LlmEngine() { shutdown(); }

LlmResult<ServerLease> LlmEngine::ensure_server(std::string_view model_id, ReuseCheck check,
                                                const ServerWait& wait) {
  auto paths = resolve_model_paths(models_path_, model_id, models_);
  if (!paths) return llm_fail(paths.error());

  // The slot may be held for minutes by another call's start: a cancel ends the wait for it.
  note_waiting(model_id, 1);
  if (!server_mutex_.lock_unless(wait.cancel)) {
    note_waiting(model_id, -1);
    return llm_fail(LlmErrorKind::Cancelled);
  }
  note_waiting(model_id, -1);
  AdoptedFairLock lock(server_mutex_);
  // A server started now would outlive the program or hold up its end.
  if (shutting_down() || wait.cancel.stop_requested()) return llm_fail(LlmErrorKind::Cancelled);
  if (!server_) {
    // Without a key of its own the server would take anyone's calls: no server then, and the
    // call fails instead of waiting for a random source that is not coming back.
    auto key = util::try_random_hex(32);
    if (!key) {
      log::error("llm",
                 fmt::format("no key for the model server: {}", app_error_message(key.error())));
      return llm_fail(LlmErrorKind::ServerStartTimeout);
    }
    server_.emplace();
    server_->engine_path = engine_path_;
    server_->api_key = std::move(*key);
    server_->client = LlmClient::make("", server_->api_key);
  }
  ServerState& slot = *server_;
  if (slot.child) {
    // A child that ended is not reused (its port may now be another program's), nor one whose
    // port refuses connections (it is ending), nor one that serves another model.
    bool serving = slot.child->running() && !port_refuses(slot.port);
    if (serving && slot.model_id == model_id) {
      if (check == ReuseCheck::Running ||
          healthy(slot.client, timings_.health_request_limit, wait.cancel)) {
        return lease_of(slot);
      }
      // A health request cut short by the cancel says nothing of the server.
      if (wait.cancel.stop_requested()) return llm_fail(LlmErrorKind::Cancelled);
      serving = false;
    }
    if (!serving) {
      slot.child->stop();
      slot.child.reset();
    }
  }
  // A load that an earlier call stopped waiting for goes on, unless it ended or is another
  // model's.
  if (slot.loading && (slot.loading->model_id != model_id || !slot.loading->child->running())) {
    slot.loading.reset();
  }
  // One server at a time: the calls that another model's server (or one whose model was
  // deleted) is answering end first.
  if (!wait_for_calls_to_end(slot, wait.cancel)) return llm_fail(LlmErrorKind::Cancelled);
  slot.child.reset();
  if (!slot.loading) {
    if (auto started = start_server(slot, std::string(model_id), *paths); !started) {
      return llm_fail(started.error());
    }
  }
  if (wait.loading) wait.loading(true);
  auto ready = finish_start(slot, wait);
  if (wait.loading) wait.loading(false);
  if (!ready) return llm_fail(ready.error());
  return lease_of(slot);
}

void LlmEngine::note_waiting(std::string_view model_id, int change) {
  MutexLock lock(waiting_mutex_);
  auto at = waiting_.find(model_id);
  if (at == waiting_.end()) at = waiting_.emplace(std::string(model_id), 0).first;
  at->second += change;
  if (at->second <= 0) waiting_.erase(at);
}

bool LlmEngine::others_wait_for(std::string_view model_id) {
  MutexLock lock(waiting_mutex_);
  return waiting_.contains(model_id);
}

ServerLease LlmEngine::lease_of(const ServerState& slot) const {
  ServerLease lease;
  lease.client_ = slot.client;
  lease.server_number_ = slot.server_number;
  lease.hold_ = std::make_shared<ServerLease::Hold>(slot.child, users_);
  return lease;
}

bool LlmEngine::wait_for_calls_to_end(const ServerState& slot, const std::stop_token& cancel) {
  // Registered before the lock is taken: a token already stopped runs it at once.
  std::stop_callback wake(cancel, [users = users_] {
    MutexLock lock(users->mutex);
    users->changed.notify_all();
  });
  MutexLock lock(users_->mutex);
  for (;;) {
    if (shutting_down() || cancel.stop_requested()) return false;
    std::erase_if(retired_,
                  [](const std::weak_ptr<ServerChild>& child) { return child.expired(); });
    // No lease left but the slot's own reference.
    if ((!slot.child || slot.child.use_count() == 1) && retired_.empty()) return true;
    users_->changed.wait(users_->mutex);
  }
}

LlmResult<void> LlmEngine::start_server(ServerState& slot, const std::string& model_id,
                                        const ModelPaths& paths) {
  if (!util::is_existing_file(slot.engine_path)) {
    return llm_fail(LlmError::engine_binary_missing(slot.engine_path.string()));
  }
  if (!spawner_) return llm_fail(LlmError::transport("llama-server を起動できません: no spawner"));
  platform::SpawnRequest request{slot.engine_path,
                                 llama_server_args(paths, server_threads()),
                                 {{std::string(kApiKeyVariable), slot.api_key}}};
  auto child = ServerChild::start(*spawner_, request);
  if (!child) {
    return llm_fail(LlmError::transport(
        fmt::format("llama-server を起動できません: {}", app_error_message(child.error()))));
  }
  slot.loading = ServerState::Loading{
      .child = std::move(*child),
      .model_id = model_id,
      .deadline = Clock::now() + server_load_limit(timings_, file_bytes(paths.model) +
                                                                 file_bytes(paths.projector)),
      .port = std::nullopt};
  return {};
}

LlmResult<void> LlmEngine::finish_start(ServerState& slot, const ServerWait& wait) {
  ServerChild& child = *slot.loading->child;
  const auto until = std::min(slot.loading->deadline, wait.give_up);
  // A child that ends before it serves never loaded its model: the reason is its last word.
  auto ended = [&] {
    std::string reason = child.last_line(std::chrono::seconds(2));
    slot.loading.reset();
    return llm_fail(LlmError::model_load_failed(std::move(reason)));
  };
  // A load nobody else waits for would only hold memory and the disk: it stops with the call.
  auto cancelled = [&] {
    if (others_wait_for(slot.loading->model_id)) {
      log::info("llm", fmt::format("a cancelled call leaves the model server loading {} for the "
                                   "call that waits for it",
                                   slot.loading->model_id));
    } else {
      log::info("llm", fmt::format("the load of {} was cancelled: the model server is stopped",
                                   slot.loading->model_id));
      slot.loading.reset();
    }
    return llm_fail(LlmErrorKind::Cancelled);
  };
  auto not_ready = [&] {
    if (shutting_down()) {
      slot.loading.reset();
      return llm_fail(LlmErrorKind::Cancelled);
    }
    if (wait.cancel.stop_requested()) return cancelled();
    if (slot.loading->deadline <= wait.give_up) {
      slot.loading.reset();
      return llm_fail(LlmErrorKind::ServerStartTimeout);
    }
    // Still loading, within its limit: kept for the next call.
    log::warn("llm", fmt::format("the model server is still loading {}: kept for the next call",
                                 slot.loading->model_id));
    return llm_fail(LlmErrorKind::RequestTimeout);
  };
  if (!slot.loading->port) {
    auto port = wait_port(child, until, wait.cancel);
    if (!port) return child.output_ended() ? ended() : not_ready();
    slot.port = *port;
    slot.client = LlmClient::make(fmt::format("http://127.0.0.1:{}", *port), slot.api_key);
    slot.loading->port = *port;
  }
  for (;;) {
    if (healthy(slot.client, timings_.health_request_limit, wait.cancel)) {
      slot.child = std::move(slot.loading->child);
      slot.model_id = std::move(slot.loading->model_id);
      slot.loading.reset();
      ++slot.server_number;
      return {};
    }
    if (wait.cancel.stop_requested()) return not_ready();
    // A child that died while loading will never become healthy.
    if (!child.running()) return ended();
    const auto now = Clock::now();
    if (shutting_down() || now >= until) return not_ready();
    std::this_thread::sleep_for(std::min<Clock::duration>(timings_.health_interval, until - now));
  }
}

std::optional<uint16_t> LlmEngine::wait_port(ServerChild& child, Clock::time_point deadline,
                                             const std::stop_token& cancel) {
  // The port line comes once the model has loaded, which may take minutes: the wait is cut into
  // slices so that a cancel or shutdown need not wait for the load.
  constexpr auto kSlice = std::chrono::milliseconds(100);
  while (!shutting_down() && !cancel.stop_requested()) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    const auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::min<Clock::duration>(deadline - now, kSlice));
    if (slice.count() <= 0) break;
    auto port = child.wait_port(slice);
    // An early return without a port: the output ended, no port line will come.
    if (port || Clock::now() - now < slice) return port;
  }
  return std::nullopt;
}

void LlmEngine::shutdown() {
  shutting_down_ = true;
  stop_servers();
}

void LlmEngine::stop_for_hand_over() {
  handing_over_ = true;
  stop_servers();
}

void LlmEngine::resume_after_hand_over() { handing_over_ = false; }

void LlmEngine::stop_servers() {
  {
    // A call waiting for the calls of another server gives up.
    MutexLock lock(users_->mutex);
    users_->changed.notify_all();
  }
  FairMutexLock lock(server_mutex_);
  // Lent servers too: the calls they answer are cut off.
  if (server_ && server_->child) {
    server_->child->stop();
    server_->child.reset();
  }
  if (server_) server_->loading.reset();
  for (const auto& lent : retired_) {
    if (auto child = lent.lock()) child->stop();
  }
  retired_.clear();
}

void LlmEngine::release_model(std::string_view model_id) {
  FairMutexLock lock(server_mutex_);
  release_locked(model_id);
}

bool LlmEngine::try_release_model(std::string_view model_id) {
  if (!server_mutex_.try_lock()) return false;
  release_locked(model_id);
  server_mutex_.unlock();
  return true;
}

void LlmEngine::release_locked(std::string_view model_id) {
  if (server_ && server_->loading && server_->loading->model_id == model_id) {
    server_->loading.reset();
  }
  if (!server_ || !server_->child || server_->model_id != model_id) return;
  // Still answering calls: it ends with the last of them.
  if (server_->child.use_count() > 1) retired_.push_back(server_->child);
  server_->child.reset();
}

bool LlmEngine::replace_if_unresponsive(const ServerLease& lease) {
  if (shutting_down() || healthy(lease.client(), timings_.health_request_limit)) return false;
  FairMutexLock lock(server_mutex_);
  // Another call may have replaced it already; the leases of the hung one are cut off by the
  // stop and their calls renew theirs.
  if (server_ && server_->child && server_->server_number == lease.server_number()) {
    server_->child->stop();
    server_->child.reset();
  }
  return true;
}

std::optional<int> LlmEngine::server_pid() {
  FairMutexLock lock(server_mutex_);
  if (!server_ || !server_->child) return std::nullopt;
  return server_->child->pid();
}

GenerateRequest make_request(const CallProfile& profile, std::string model_id,
                             std::vector<ChatMessage> messages) {
  GenerateRequest request;
  request.model_id = std::move(model_id);
  request.messages = std::move(messages);
  request.total_timeout = profile.total_timeout;
  request.idle_timeout = profile.idle_timeout;
  request.validator = profile.validator;
  request.n_predict = profile.n_predict;
  request.ctx_tokens = profile.ctx_tokens;
  request.margin = profile.margin;
  request.consumer = profile.consumer;
  return request;
}

uint32_t prompt_budget(uint32_t ctx_tokens, uint32_t n_predict, uint32_t margin) {
  uint32_t left = 0;
  if (__builtin_sub_overflow(ctx_tokens, n_predict, &left)) return 0;
  if (__builtin_sub_overflow(left, margin, &left)) return 0;
  return left;
}

LlmResult<GenerateOutput> llm_generate(LlmEngine& engine, GenerateRequest request) {
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(request.total_timeout);
  const uint32_t budget = prompt_budget(request.ctx_tokens, request.n_predict, request.margin);
  bool retried = false;

  // A server that stopped answering still runs and takes connections: only its health request
  // tells, and a call that found it so (or was cancelled waiting) may not have replaced it.
  const ServerWait wait{deadline, request.cancel, request.load_watch};
  auto lease = engine.ensure_server(request.model_id, LlmEngine::ReuseCheck::Health, wait);
  if (!lease) return llm_fail(lease.error());
  const CallBounds bounds{request.cancel, deadline};
  // A server that broke the call may have ended with it: the call goes on with one that runs,
  // started anew when need be. The old lease goes first, so that a call waiting for it can go on.
  auto renew_lease = [&] {
    *lease = ServerLease();
    lease = engine.ensure_server(request.model_id, LlmEngine::ReuseCheck::Health, wait);
  };
  // A timed-out request whose server no longer answers its health request says so, and the
  // server is replaced for the next call; a slow server keeps the timeout.
  auto timed_out = [&](LlmError error) {
    return engine.replace_if_unresponsive(*lease) ? LlmError::of(LlmErrorKind::ServerUnresponsive)
                                                  : std::move(error);
  };

  for (;;) {
    if (request.cancel.stop_requested()) return llm_fail(LlmErrorKind::Cancelled);
    if (Clock::now() >= deadline) return llm_fail(LlmErrorKind::RequestTimeout);
    auto current = tokenize(lease->client(), request.messages, budget, request.shrinker, bounds);
    if (!current) {
      // The program's end stopped the server: the request was cut off, not failed.
      if (engine.shutting_down()) return llm_fail(LlmErrorKind::Cancelled);
      // Only the deadline ends a count: no time is left for a retry.
      if (current.error().kind == LlmErrorKind::RequestTimeout) {
        return llm_fail(timed_out(current.error()));
      }
      // A tokenize failure is not retried, unless the server had ended (a crash just before
      // the call): then a new one takes the call, as its one retry.
      if (current.error().kind != LlmErrorKind::Transport || retried) {
        return llm_fail(current.error());
      }
      const uint64_t used = lease->server_number();
      renew_lease();
      if (!lease) return llm_fail(lease.error());
      if (lease->server_number() == used) return llm_fail(current.error());
      retried = true;
      log_generation_retry(request.consumer, current.error());
      continue;
    }

    LlmResult<ChatStreamResult> answer =
        stream_chat(lease->client(), *current, request.n_predict, request.idle_timeout,
                    request.cancel, deadline);
    if (answer) {
      if (auto valid = request.validator(answer->text); !valid) {
        answer = llm_fail(LlmError::validation(std::move(valid.error())));
      }
    }
    if (answer) {
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      const uint8_t retries = retried ? 1 : 0;
      log_generation(request.consumer, request.model_id, answer->prompt_tokens,
                     answer->completion_tokens, answer->finish_reason, retries,
                     static_cast<uint64_t>(elapsed.count()));
      return GenerateOutput{std::move(answer->text), answer->prompt_tokens,
                            answer->completion_tokens, answer->finish_reason, retries};
    }
    if (engine.shutting_down()) return llm_fail(LlmErrorKind::Cancelled);  // not retried
    const auto kind = answer.error().kind;
    const bool timeout = kind == LlmErrorKind::Watchdog || kind == LlmErrorKind::RequestTimeout;
    // Past the deadline a retry would end at once.
    if (timeout && (retried || kind == LlmErrorKind::RequestTimeout)) {
      return llm_fail(timed_out(std::move(answer.error())));
    }
    const bool retryable =
        timeout || kind == LlmErrorKind::Transport || kind == LlmErrorKind::Validation;
    if (!retryable || retried) return llm_fail(std::move(answer.error()));
    retried = true;
    log_generation_retry(request.consumer, answer.error());
    // A watchdog may mean a hung server as well as a slow one: the retry goes to one that
    // answers its health request.
    if (kind == LlmErrorKind::Transport || kind == LlmErrorKind::Watchdog) {
      renew_lease();
      if (!lease) return llm_fail(lease.error());
    }
  }
}

}  // namespace km::llm
