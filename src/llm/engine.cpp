#include "llm/engine.h"

#include <fmt/format.h>
#include <sys/random.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "llm/server_child.h"
#include "util/existing_file.h"

namespace km::llm {
namespace {

using Clock = std::chrono::steady_clock;

// 32 random bytes as hexadecimal, from the system's secure source.
std::string new_api_key() {
  unsigned char bytes[32];
  size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n > 0) filled += static_cast<size_t>(n);
  }
  std::string key;
  for (unsigned char b : bytes) key += fmt::format("{:02x}", b);
  return key;
}

// One health request; a status of 2xx is ready, anything else (or no answer within the
// limit) is not.
bool healthy(const LlmClient& client, std::chrono::milliseconds limit) {
  auto started = HttpExchange::start(*client.http, {.url = client.base_url + "/health",
                                                    .bearer = {},
                                                    .json_body = std::nullopt,
                                                    .timeout = limit});
  if (!started) return false;
  for (;;) {
    auto wake = (*started)->wait(limit);
    if (wake.failure) return false;
    if (wake.ended) break;
  }
  const long status = (*started)->status();
  return status >= 200 && status <= 299;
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

LlmResult<LlmClient> LlmEngine::ensure_server(std::string_view model_id) {
  auto paths = resolve_model_paths(models_path_, model_id, models_);
  if (!paths) return llm_fail(paths.error());

  FairMutexLock lock(server_mutex_);
  // A server started now would outlive the program or hold up its end.
  if (shutting_down()) return llm_fail(LlmErrorKind::Cancelled);
  if (!server_) {
    server_.emplace();
    server_->engine_path = engine_path_;
    server_->api_key = new_api_key();
    server_->client = LlmClient::make("", server_->api_key);
  }
  ServerState& slot = *server_;
  if (slot.child) {
    // A child that ended is not reused (its port may now be another program's), nor one that
    // serves another model.
    if (slot.child->running() && slot.model_id == model_id) return slot.client;
    slot.child.reset();
  }
  if (auto started = start_server(slot, std::string(model_id), *paths); !started) {
    return llm_fail(started.error());
  }
  return slot.client;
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
  auto port = wait_port(**child);
  if (!port) {  // the child is killed here
    return llm_fail(shutting_down() ? LlmErrorKind::Cancelled : LlmErrorKind::ServerStartTimeout);
  }

  slot.port = *port;
  slot.client = LlmClient::make(fmt::format("http://127.0.0.1:{}", *port), slot.api_key);
  for (uint32_t attempt = 0; attempt < timings_.health_attempts; ++attempt) {
    if (healthy(slot.client, timings_.health_request_limit)) {
      slot.child = std::move(*child);
      slot.model_id = model_id;
      return {};
    }
    // A child that died while loading will never become healthy.
    if (!(*child)->running()) break;
    if (shutting_down()) return llm_fail(LlmErrorKind::Cancelled);  // the child is killed here
    std::this_thread::sleep_for(timings_.health_interval);
  }
  return llm_fail(LlmErrorKind::ServerStartTimeout);
}

std::optional<uint16_t> LlmEngine::wait_port(ServerChild& child) {
  // The port line comes once the model has loaded, which may take minutes: the wait is cut into
  // slices so that shutdown need not wait for the load.
  constexpr auto kSlice = std::chrono::milliseconds(100);
  const auto deadline = Clock::now() + timings_.port_wait;
  while (!shutting_down()) {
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
  FairMutexLock lock(server_mutex_);
  if (server_ && server_->child) server_->child.reset();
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

  auto client = engine.ensure_server(request.model_id);
  if (!client) return llm_fail(client.error());
  const CallBounds bounds{request.cancel, deadline};

  for (;;) {
    if (request.cancel.stop_requested()) return llm_fail(LlmErrorKind::Cancelled);
    if (Clock::now() >= deadline) return llm_fail(LlmErrorKind::RequestTimeout);
    auto current = tokenize(*client, request.messages, budget, request.shrinker, bounds);
    if (!current) {
      // The program's end stopped the server: the request was cut off, not failed.
      if (engine.shutting_down()) return llm_fail(LlmErrorKind::Cancelled);
      return llm_fail(current.error());
    }

    LlmResult<ChatStreamResult> answer = stream_chat(
        *client, *current, request.n_predict, request.idle_timeout, request.cancel, deadline);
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
    const bool retryable = kind == LlmErrorKind::Watchdog || kind == LlmErrorKind::RequestTimeout ||
                           kind == LlmErrorKind::Transport || kind == LlmErrorKind::Validation;
    if (!retryable || retried) return llm_fail(std::move(answer.error()));
    retried = true;
    log_generation_retry(request.consumer, answer.error());
  }
}

}  // namespace km::llm
