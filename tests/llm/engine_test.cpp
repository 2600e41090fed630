// The engine's server child and generation against the stand-in server.
#include "llm/engine.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "llm/model_check.h"
#include "llm/server_child.h"
#include "platform/fake/child_process.h"
#include "platform/linux/child_process.h"
#include "standin.h"
#include "support/log_capture.h"
#include "support/stopped_process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "util/random_hex.h"

namespace km::llm {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::milliseconds;
using testing::chat_of_content;
using testing::chat_of_writes;
using testing::content_event;
using testing::raw_write;
using testing::script_of;

json with(json object, const char* key, json value) {
  object[key] = std::move(value);
  return object;
}

bool process_exists(int pid) {
  // A zombie still has its /proc entry; only a reaped child is gone.
  return fs::exists("/proc/" + std::to_string(pid));
}

using km::testing::slurp;

// A proxy as the environment may name one: it counts the connections it gets and closes each
// at once, as one that cannot reach this machine would fail them.
class LoopbackProxy {
 public:
  LoopbackProxy() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("the proxy stand-in cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        pollfd ready{listener_, POLLIN, 0};
        if (::poll(&ready, 1, 20) <= 0) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        ++connections_;
        ::close(connection);
      }
    });
  }
  ~LoopbackProxy() {
    thread_.request_stop();
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_.load(); }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::jthread thread_;
};

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    for (const char* name : {"m.gguf", "p.gguf", "o.gguf"})
      std::ofstream(models_.path() / name) << "x";
  }

  void script(const json& value) { testing::write_script(script_path(), value); }
  std::string script_path() const { return (work_.path() / "script.json").string(); }
  std::string log_path() const { return (work_.path() / "log").string(); }
  std::vector<json> log() const { return testing::read_log(log_path()); }
  size_t starts() const {
    size_t n = 0;
    for (const auto& line : log()) n += line.contains("argv");
    return n;
  }
  size_t requests_to(std::string_view path) const {
    size_t n = 0;
    for (const auto& line : log()) n += line.is_object() && line.value("path", "") == path;
    return n;
  }

  static ServerTimings test_timings() {
    ServerTimings timings;
    timings.load_wait = milliseconds(60'000);
    return timings;
  }

  std::shared_ptr<LlmEngine> engine(fs::path program = KM_STANDIN,
                                    std::shared_ptr<platform::ProcessSpawner> spawner = nullptr,
                                    ServerTimings timings = test_timings()) {
    if (!spawner) spawner = platform::posix::make_process_spawner();
    return std::make_shared<LlmEngine>(
        models_.path(),
        std::vector<model::ModelFiles>{{"test:1", "m.gguf", "p.gguf"},
                                       {"other:1", "o.gguf", "p.gguf"}},
        std::move(program), std::move(spawner), timings);
  }

  GenerateRequest request(std::vector<ChatMessage> messages = {{"user", "ping", {}}}) {
    GenerateRequest r = make_request(kModelCheckProfile, "test:1", std::move(messages));
    r.total_timeout = std::chrono::seconds(20);
    r.idle_timeout = std::chrono::seconds(2);
    return r;
  }

  km::testing::TempDir models_, work_;
  km::testing::ScopedEnv script_env_{"KM_STANDIN_SCRIPT", script_path()};
  km::testing::ScopedEnv log_env_{"KM_STANDIN_LOG", log_path()};
};

TEST_F(EngineTest, StartWaitsForHealthAndPassesTheKeyOnlyInTheEnvironment) {
  script(with(json::object(), "health_503_count", 3));
  auto e = engine();
  auto lease = e->ensure_server("test:1");
  ASSERT_TRUE(lease) << llm_error_message(lease.error());
  const LlmClient& client = lease->client();
  EXPECT_EQ(requests_to("/health"), 4u);  // 503 three times, then 200
  const json start = log().front();
  EXPECT_EQ(start["api_key"], client.api_key);
  EXPECT_EQ(client.api_key.size(), 64u);
  EXPECT_EQ(start["argv"].size(), 18u);
  const std::string cmdline = slurp("/proc/" + std::to_string(*e->server_pid()) + "/cmdline");
  EXPECT_EQ(cmdline.find(client.api_key), std::string::npos);
  EXPECT_EQ(cmdline.find("--api-key"), std::string::npos);
  EXPECT_TRUE(count_tokens(client, "abc"));
}

TEST_F(EngineTest, AHealthRequestThatGetsNoAnswerCountsAsNotReady) {
  script(with(with(json::object(), "health_stall_count", 1), "health_stall_ms", 30'000));
  ServerTimings timings = test_timings();
  timings.health_request_limit = milliseconds(300);
  timings.health_interval = milliseconds(10);
  auto e = engine(KM_STANDIN, nullptr, timings);
  const auto started = std::chrono::steady_clock::now();
  auto client = e->ensure_server("test:1");
  ASSERT_TRUE(client) << llm_error_message(client.error());
  // The first request was given up at its limit, long before the server would have answered.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(requests_to("/health"), 2u);
}

// A large model on a slow disk loads for minutes: a start waits for it as long as the size of
// its files needs, whether the server says so on /health or prints its port only once loaded.
TEST_F(EngineTest, AStartWaitsForTheLoadAsLongAsTheModelsSizeNeeds) {
  EXPECT_EQ(server_load_limit({}, uint64_t{4} << 30), milliseconds(300'000 + 409'600));
  struct Case {
    const char* name;
    json script;
    uintmax_t model_bytes;
    bool ready;
  };
  const Case cases[] = {
      {"503 while loading, small model", with(json::object(), "loading_ms", 1500), 1, false},
      {"503 while loading, large model", with(json::object(), "loading_ms", 1500), 4 << 20, true},
      {"port once loaded, small model", with(json::object(), "port_delay_ms", 1500), 1, false},
      {"port once loaded, large model", with(json::object(), "port_delay_ms", 1500), 4 << 20, true},
  };
  ServerTimings timings = test_timings();
  timings.load_wait = milliseconds(300);
  timings.load_bytes_per_second = 1 << 20;  // 4 s more for 4 MiB
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script(c.script);
    fs::resize_file(models_.path() / "m.gguf", c.model_bytes);
    auto e = engine(KM_STANDIN, nullptr, timings);
    auto lease = e->ensure_server("test:1");
    EXPECT_EQ(lease.has_value(), c.ready);
    if (!lease) {
      EXPECT_EQ(lease.error().kind, LlmErrorKind::ServerStartTimeout);
    }
    e->shutdown();
    std::remove(log_path().c_str());
  }
}

// A call that can wait no longer leaves a loading server loading: the next call waits on for
// the same one instead of loading the model again from the start.
TEST_F(EngineTest, AServerStillLoadingIsKeptForTheNextCall) {
  for (const char* loading : {"loading_ms", "port_delay_ms"}) {
    SCOPED_TRACE(loading);
    script(with(json::object(), loading, 3000));
    auto e = engine();
    GenerateRequest hurried = request();
    hurried.total_timeout = milliseconds(300);
    const auto started = std::chrono::steady_clock::now();
    auto first = llm_generate(*e, hurried);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().kind, LlmErrorKind::RequestTimeout);
    // At its own limit, not once the load was over.
    EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(2000));
    auto second = llm_generate(*e, request());
    ASSERT_TRUE(second) << llm_error_message(second.error());
    EXPECT_EQ(starts(), 1u);
    e->shutdown();
    std::remove(log_path().c_str());
  }
}

// A cancel ends a call's wait for the model to load within a moment, whether the server says so
// on /health or prints its port only once loaded, and stops the load unless another call waits
// for it; a call waiting behind another call's load leaves the line as quickly.
TEST_F(EngineTest, ACancelEndsTheWaitForALoadingServerAtOnce) {
  using Clock = std::chrono::steady_clock;
  for (const char* loading : {"loading_ms", "port_delay_ms"}) {
    SCOPED_TRACE(loading);
    // Cancelled alone: the call ends, and so does the load.
    script(with(json::object(), loading, 60'000));
    auto e = engine();
    std::stop_source source;
    GenerateRequest cancelled = request();
    cancelled.total_timeout = std::chrono::seconds(120);
    cancelled.cancel = source.get_token();
    std::vector<bool> told;
    cancelled.load_watch = [&](bool now) { told.push_back(now); };
    std::optional<LlmResult<GenerateOutput>> output;
    std::jthread call([&] { output = llm_generate(*e, cancelled); });
    ASSERT_TRUE(km::testing::eventually([&] { return starts() == 1; }));
    std::this_thread::sleep_for(milliseconds(300));
    const auto cancelled_at = Clock::now();
    source.request_stop();
    call.join();
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - cancelled_at);
    std::printf("cancel while the server loads (%s): the call ended after %lld ms\n", loading,
                static_cast<long long>(took.count()));
    ASSERT_FALSE(*output);
    EXPECT_EQ(output->error().kind, LlmErrorKind::Cancelled);
    EXPECT_LT(took, milliseconds(10'000));  // the load had a minute to go
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    // The load was stopped: the next call starts a server of its own, which is ready at once.
    script(json::object());
    ASSERT_TRUE(e->ensure_server("test:1"));
    EXPECT_EQ(starts(), 2u);
    e->shutdown();
    std::remove(log_path().c_str());
  }
  for (bool waiting_one_cancelled : {false, true}) {
    SCOPED_TRACE(waiting_one_cancelled ? "the waiting call cancelled"
                                       : "the loading call cancelled");
    script(with(json::object(), "loading_ms", 3000));
    auto e = engine();
    std::stop_source source;
    GenerateRequest with_cancel = request();
    with_cancel.cancel = source.get_token();
    std::optional<LlmResult<GenerateOutput>> first, second;
    std::jthread loading_call(
        [&] { first = llm_generate(*e, waiting_one_cancelled ? request() : with_cancel); });
    ASSERT_TRUE(km::testing::eventually([&] { return starts() == 1; }));
    std::jthread waiting_call(
        [&] { second = llm_generate(*e, waiting_one_cancelled ? with_cancel : request()); });
    std::this_thread::sleep_for(milliseconds(300));
    const auto cancelled_at = Clock::now();
    source.request_stop();
    (waiting_one_cancelled ? waiting_call : loading_call).join();
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - cancelled_at);
    std::printf("cancel (%s): the call ended after %lld ms\n",
                waiting_one_cancelled ? "waiting behind a load" : "loading, another call waiting",
                static_cast<long long>(took.count()));
    EXPECT_LT(took, milliseconds(2000));  // the load had almost three seconds to go
    loading_call = {};
    waiting_call = {};
    auto& ended = waiting_one_cancelled ? second : first;
    auto& served = waiting_one_cancelled ? first : second;
    ASSERT_FALSE(*ended);
    EXPECT_EQ(ended->error().kind, LlmErrorKind::Cancelled);
    // The other call is served by the same load.
    ASSERT_TRUE(*served) << llm_error_message(served->error());
    EXPECT_EQ(starts(), 1u);
    e->shutdown();
    std::remove(log_path().c_str());
  }
}

// Health checks, token counts and the chat go straight to the program's own server, whichever
// proxy variable names one; "localhost" in no_proxy does not cover 127.0.0.1.
TEST_F(EngineTest, TheServerIsNeverReachedThroughAProxy) {
  LoopbackProxy proxy;
  km::testing::ScopedEnv no_proxy("no_proxy", "localhost");
  km::testing::ScopedEnv upper_no_proxy("NO_PROXY", std::nullopt);
  ServerTimings timings = test_timings();
  timings.load_wait = milliseconds(5000);
  for (const char* variable : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    SCOPED_TRACE(variable);
    km::testing::ScopedEnv named(variable, proxy.url());
    script(json::object());
    auto e = engine(KM_STANDIN, nullptr, timings);
    auto output = llm_generate(*e, request());
    ASSERT_TRUE(output) << llm_error_message(output.error());
    EXPECT_EQ(requests_to("/v1/chat/completions"), 1u);
    EXPECT_EQ(proxy.connections(), 0);
    e->shutdown();
    std::remove(log_path().c_str());
  }
}

TEST_F(EngineTest, ConcurrentFirstRequestsStartOneChild) {
  script(with(json::object(), "port_delay_ms", 300));
  auto e = engine();
  LlmResult<ServerLease> a, b;
  {
    std::jthread first([&] { a = e->ensure_server("test:1"); });
    std::jthread second([&] { b = e->ensure_server("test:1"); });
  }
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->client().base_url, b->client().base_url);
  EXPECT_EQ(starts(), 1u);
}

TEST_F(EngineTest, FailedStarts) {
  {
    // The server names why it ended (a model file cut short, most often): so does the error.
    script(with(json::object(), "exit_before_port", true));
    auto e = engine();
    const auto started = std::chrono::steady_clock::now();
    auto client = e->ensure_server("test:1");
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), LlmError::model_load_failed("error: the model could not be loaded"));
    // Known as soon as the output ends, not after the port wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    // The next request tries again, with the same key.
    script(json::object());
    auto retried = e->ensure_server("test:1");
    ASSERT_TRUE(retried);
    const auto lines = log();
    EXPECT_EQ(lines.front()["api_key"], retried->client().api_key);
  }
  {
    auto e = engine(work_.path() / "no-such-program");
    auto client = e->ensure_server("test:1");
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(),
              LlmError::engine_binary_missing((work_.path() / "no-such-program").string()));
  }
  {
    // A program that cannot be run.
    std::ofstream(work_.path() / "not-runnable") << "data";
    auto e = engine(work_.path() / "not-runnable");
    auto client = e->ensure_server("test:1");
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().kind, LlmErrorKind::Transport);
    EXPECT_EQ(client.error().detail, "llama-server を起動できません: Permission denied");
  }
  {
    auto e = engine();
    auto client = e->ensure_server("unknown:1");
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), LlmError::model_files_missing("unknown:1"));
  }
}

TEST_F(EngineTest, ShutdownLeavesNoChildAndADeadChildIsReplaced) {
  script(json::object());
  auto e = engine();
  ASSERT_TRUE(e->ensure_server("test:1"));
  const int first = *e->server_pid();
  ::kill(first, SIGKILL);
  // The next request comes as soon as the main thread is gone, while the kernel may still be
  // ending the server's other threads.
  EXPECT_TRUE(km::testing::eventually([&] {
    const std::string stat = slurp("/proc/" + std::to_string(first) + "/stat");
    return stat.empty() || stat.find(") Z ") != std::string::npos;
  }));
  {
    auto replaced = e->ensure_server("test:1");
    ASSERT_TRUE(replaced) << llm_error_message(replaced.error());
    EXPECT_FALSE(process_exists(first));
    EXPECT_TRUE(count_tokens(replaced->client(), "abc"));
  }
  const int second = *e->server_pid();
  EXPECT_NE(second, first);
  // Another model restarts the server; an unknown one fails while it runs.
  ASSERT_TRUE(e->ensure_server("other:1"));
  EXPECT_NE(*e->server_pid(), second);
  EXPECT_FALSE(process_exists(second));
  EXPECT_EQ(e->ensure_server("nope").error().kind, LlmErrorKind::ModelFilesMissing);
  const int third = *e->server_pid();
  e->shutdown();
  EXPECT_FALSE(e->server_pid());
  EXPECT_FALSE(process_exists(third));
  e->shutdown();  // nothing left to stop
}

// The real spawner, but its children go on counting as running until they are killed: a
// server that crashed looks so while the kernel takes it down (for long on a busy machine, or
// while a core is written), after its port has closed.
class LateEndSpawner final : public platform::ProcessSpawner {
 public:
  Result<std::unique_ptr<platform::ChildProcess>> spawn(
      const platform::SpawnRequest& request) override {
    auto child = real_->spawn(request);
    if (!child) return fail(child.error());
    return std::make_unique<LateEndChild>(std::move(*child));
  }

 private:
  class LateEndChild final : public platform::ChildProcess {
   public:
    explicit LateEndChild(std::unique_ptr<platform::ChildProcess> real) : real_(std::move(real)) {}
    int pid() const override { return real_->pid(); }
    platform::ErrorRead read_error(char* buffer, size_t capacity, milliseconds wait) override {
      return real_->read_error(buffer, capacity, wait);
    }
    bool running() override { return !killed_; }
    void kill_and_wait() override {
      killed_ = true;
      real_->kill_and_wait();
    }

   private:
    std::unique_ptr<platform::ChildProcess> real_;
    std::atomic<bool> killed_{false};
  };
  std::shared_ptr<platform::ProcessSpawner> real_ = platform::posix::make_process_spawner();
};

// A server that ended is replaced, even while it still counts as running: found before the
// call (its port refuses), and when it crashes in the middle of an answer (the retry gets a
// new one).
TEST_F(EngineTest, AServerThatEndedIsReplacedWhileItStillLooksRunning) {
  {
    script(json::object());
    auto e = engine(KM_STANDIN, std::make_shared<LateEndSpawner>());
    const LlmClient old = e->ensure_server("test:1").value().client();
    const int first = *e->server_pid();
    ::kill(first, SIGKILL);
    ASSERT_TRUE(km::testing::eventually([&] { return !count_tokens(old, "a"); }));
    auto output = llm_generate(*e, request());
    ASSERT_TRUE(output) << llm_error_message(output.error());
    EXPECT_EQ(output->retries, 0);
    EXPECT_NE(*e->server_pid(), first);
    EXPECT_EQ(starts(), 2u);
    e->shutdown();
    std::remove(log_path().c_str());
  }
  {
    script(script_of({with(chat_of_writes({raw_write(content_event("half"))}), "crash", true)}));
    auto e = engine(KM_STANDIN, std::make_shared<LateEndSpawner>());
    ASSERT_TRUE(e->ensure_server("test:1"));
    script(script_of({chat_of_content({"whole answer"})}));  // what the next server answers
    auto output = llm_generate(*e, request());
    ASSERT_TRUE(output) << llm_error_message(output.error());
    EXPECT_EQ(output->text, "whole answer");
    EXPECT_EQ(output->retries, 1);
    EXPECT_EQ(starts(), 2u);
  }
}

// A server that stopped answering (stopped, deadlocked, swapping) still runs and its port still
// takes connections: only a health request with a limit tells it from a slow one. It is
// replaced at the call that finds it so, before a request or at the retry after a watchdog;
// a request timed out on it says the server stopped answering rather than that it was slow.
TEST_F(EngineTest, AServerThatStoppedAnsweringIsReplaced) {
  ServerTimings timings = test_timings();
  timings.health_request_limit = milliseconds(500);
  {
    SCOPED_TRACE("stopped between calls");
    script(json::object());
    auto e = engine(KM_STANDIN, nullptr, timings);
    ASSERT_TRUE(llm_generate(*e, request()));
    const int hung = *e->server_pid();
    ASSERT_TRUE(km::testing::stop_process(hung));
    auto output = llm_generate(*e, request());
    ASSERT_TRUE(output) << llm_error_message(output.error());
    EXPECT_EQ(output->retries, 0);
    EXPECT_EQ(starts(), 2u);
    EXPECT_FALSE(process_exists(hung));
    e->shutdown();
    std::remove(log_path().c_str());
  }
  {
    SCOPED_TRACE("stopped in the middle of an answer");
    script(script_of({with(chat_of_writes({raw_write(content_event("half"))}), "freeze", true)}));
    auto e = engine(KM_STANDIN, nullptr, timings);
    ASSERT_TRUE(e->ensure_server("test:1"));
    const int hung = *e->server_pid();
    script(script_of({chat_of_content({"whole answer"})}));  // what the next server answers
    auto output = llm_generate(*e, request());
    ASSERT_TRUE(output) << llm_error_message(output.error());
    EXPECT_EQ(output->text, "whole answer");
    EXPECT_EQ(output->retries, 1);
    EXPECT_EQ(starts(), 2u);
    EXPECT_FALSE(process_exists(hung));
    e->shutdown();
    std::remove(log_path().c_str());
  }
  {
    SCOPED_TRACE("stopped before the answer, until the deadline");
    script(script_of({with(chat_of_writes({}), "freeze", true)}));
    auto e = engine(KM_STANDIN, nullptr, timings);
    ASSERT_TRUE(e->ensure_server("test:1"));
    const int hung = *e->server_pid();
    GenerateRequest r = request();
    r.total_timeout = std::chrono::seconds(3);
    r.idle_timeout = std::chrono::seconds(30);  // the deadline comes first
    auto output = llm_generate(*e, std::move(r));
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind, LlmErrorKind::ServerUnresponsive);
    EXPECT_EQ(llm_error_to_app_error(output.error()).kind, ErrorKind::GenerationFailed);
    // Stopped at once, not left for the next call to find.
    EXPECT_FALSE(process_exists(hung));
    EXPECT_FALSE(e->server_pid());
    script(json::object());
    ASSERT_TRUE(llm_generate(*e, request()));
    EXPECT_EQ(starts(), 2u);
  }
}

// A server that answers its health request but not the request in time is slow, not hung: it
// stays, and the timeout says so.
TEST_F(EngineTest, ASlowServerIsKeptAfterATimeout) {
  script(script_of({with(json::object(), "head_delay_ms", 30'000)}));
  ServerTimings timings = test_timings();
  timings.health_request_limit = milliseconds(5000);
  auto e = engine(KM_STANDIN, nullptr, timings);
  GenerateRequest r = request();
  r.total_timeout = milliseconds(1500);
  auto output = llm_generate(*e, std::move(r));
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind, LlmErrorKind::RequestTimeout);
  ASSERT_TRUE(e->server_pid());
  EXPECT_TRUE(process_exists(*e->server_pid()));
  EXPECT_EQ(starts(), 1u);
}

// A call for another model waits for the answer still streaming from the running server, and
// then replaces it.
TEST_F(EngineTest, ACallForAnotherModelWaitsForTheAnswerInProgress) {
  script(script_of(
      {chat_of_writes({raw_write(content_event("first ")), raw_write(content_event("answer"), 1500),
                       raw_write("data: [DONE]\n\n")})}));
  auto e = engine();
  std::optional<LlmResult<GenerateOutput>> streaming;
  std::jthread first([&] { streaming = llm_generate(*e, request()); });
  ASSERT_TRUE(km::testing::eventually([&] { return requests_to("/v1/chat/completions") == 1; }));
  const int first_server = *e->server_pid();
  GenerateRequest other = request();
  other.model_id = "other:1";
  auto output = llm_generate(*e, std::move(other));
  ASSERT_TRUE(output) << llm_error_message(output.error());
  first.join();
  ASSERT_TRUE(*streaming) << llm_error_message(streaming->error());
  EXPECT_EQ((*streaming)->text, "first answer");
  EXPECT_EQ((*streaming)->retries, 0);
  EXPECT_FALSE(process_exists(first_server));
  EXPECT_EQ(starts(), 2u);
}

// Deleting a model stops the server that loaded it (its open files hold their space): at once
// when idle, else as soon as the answer it is giving ends; another model's server stays.
TEST_F(EngineTest, ReleasingAModelStopsItsServer) {
  script(script_of(
      {chat_of_writes({raw_write(content_event("kept")), raw_write("data: [DONE]\n\n", 1000)})}));
  auto e = engine();
  ASSERT_TRUE(llm_generate(*e, request()));
  const int idle = *e->server_pid();
  e->release_model("other:1");
  EXPECT_EQ(e->server_pid(), idle);
  EXPECT_TRUE(e->try_release_model("test:1"));
  EXPECT_FALSE(e->server_pid());
  EXPECT_FALSE(process_exists(idle));

  std::optional<LlmResult<GenerateOutput>> streaming;
  std::jthread call([&] { streaming = llm_generate(*e, request()); });
  ASSERT_TRUE(km::testing::eventually([&] { return requests_to("/v1/chat/completions") == 2; }));
  const int busy = *e->server_pid();
  e->release_model("test:1");
  EXPECT_FALSE(e->server_pid());
  EXPECT_TRUE(process_exists(busy));
  call.join();
  ASSERT_TRUE(*streaming) << llm_error_message(streaming->error());
  EXPECT_EQ((*streaming)->text, "kept");
  EXPECT_FALSE(process_exists(busy));
}

// An update stops the server before the new program takes over; when that program does not
// start, the old one goes on answering.
TEST_F(EngineTest, AFailedHandOverLeavesTheEngineWorking) {
  script(json::object());
  auto e = engine();
  ASSERT_TRUE(llm_generate(*e, request()));
  const int before = *e->server_pid();
  e->stop_for_hand_over();
  EXPECT_FALSE(process_exists(before));
  EXPECT_EQ(llm_generate(*e, request()).error().kind, LlmErrorKind::Cancelled);
  e->resume_after_hand_over();
  auto output = llm_generate(*e, request());
  ASSERT_TRUE(output) << llm_error_message(output.error());
  EXPECT_EQ(starts(), 2u);
  // The program's end is for good, a hand-over undone or not.
  e->shutdown();
  e->resume_after_hand_over();
  EXPECT_EQ(llm_generate(*e, request()).error().kind, LlmErrorKind::Cancelled);
}

TEST_F(EngineTest, ChildSurvivesItsOwnErrorOutput) {
  // 100 KB of error output per request fills an undrained pipe within the first requests.
  script(with(json::object(), "stderr_per_request", 100'000));
  auto e = engine();
  auto lease = e->ensure_server("test:1");
  ASSERT_TRUE(lease);
  for (int i = 0; i < 40; ++i) {
    auto count = count_tokens(lease->client(), "abcd",
                              {{}, std::chrono::steady_clock::now() + km::testing::kEventLimit});
    ASSERT_TRUE(count) << i << ": " << llm_error_message(count.error());
    EXPECT_EQ(*count, 4u);
  }
}

TEST_F(EngineTest, AKilledProgramTakesItsChildAlong) {
  auto probe = platform::posix::make_process_spawner()->spawn({KM_SPAWN_PROBE, {KM_STANDIN}, {}});
  ASSERT_TRUE(probe);
  std::string line;
  char buffer[64];
  while (line.find('\n') == std::string::npos) {
    const auto read = (*probe)->read_error(buffer, sizeof buffer, milliseconds(5000));
    ASSERT_FALSE(read.ended);
    line.append(buffer, read.bytes);
  }
  const int child_pid = std::stoi(line);
  EXPECT_TRUE(process_exists(child_pid));
  ::kill((*probe)->pid(), SIGKILL);
  EXPECT_TRUE(km::testing::eventually([&] {
    const std::string stat = slurp("/proc/" + std::to_string(child_pid) + "/stat");
    return stat.empty() || stat.find(") Z ") != std::string::npos;
  }));
}

TEST_F(EngineTest, SpawnerRefusalIsATransportError) {
  auto fake = std::make_shared<platform::fake::FakeProcessSpawner>();
  fake->script({.refuse = "Resource temporarily unavailable", .error_output = ""});
  auto e = engine(KM_STANDIN, fake);
  auto client = e->ensure_server("test:1");
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().detail,
            "llama-server を起動できません: Resource temporarily unavailable");
  ASSERT_EQ(fake->requests().size(), 1u);
  EXPECT_EQ(fake->requests()[0].env.at(0).first, "LLAMA_API_KEY");
}

// A random source that fails for good gives the server no key: the start fails at once and
// spawns nothing, and the next call draws again.
TEST_F(EngineTest, NoKeyFromTheRandomSourceFailsTheStartInsteadOfWaiting) {
  auto fake = std::make_shared<platform::fake::FakeProcessSpawner>();
  auto e = engine(KM_STANDIN, fake);
  util::set_random_source([](void*, size_t) -> ssize_t {
    errno = ENOSYS;
    return -1;
  });
  auto started = std::async(std::launch::async, [&] { return e->ensure_server("test:1"); });
  // Only a bound that turns a hang into a failure; the start normally fails at once.
  const bool ended = started.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  util::set_random_source({});
  ASSERT_TRUE(ended) << "the key's draw did not give up";
  auto lease = started.get();
  ASSERT_FALSE(lease);
  EXPECT_EQ(lease.error().kind, LlmErrorKind::ServerStartTimeout);
  EXPECT_TRUE(fake->requests().empty());
}

TEST_F(EngineTest, GenerationStreamsValidatesAndLogs) {
  script(script_of({chat_of_content({"short"}), chat_of_content({"long enough"})}));
  auto e = engine();
  km::testing::LogCapture capture;
  GenerateRequest r = request();
  r.validator = validate_vision_note;
  r.consumer = LlmConsumer::Vision;
  // "short" has 5 characters and passes; a first answer that fails is retried once.
  auto output = llm_generate(*e, std::move(r));
  ASSERT_TRUE(output) << llm_error_message(output.error());
  EXPECT_EQ(output->text, "short");
  EXPECT_EQ(output->retries, 0);
  EXPECT_EQ(output->finish_reason, FinishReason::Stop);
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].text.find(R"("consumer":"vision")"), std::string::npos);
  EXPECT_NE(records[0].text.find(R"("model":"test:1","prompt_tokens":11,"retries":0})"),
            std::string::npos);
}

TEST_F(EngineTest, RetryRules) {
  struct Case {
    const char* name;
    json chats;
    std::optional<LlmErrorKind> error;
    uint8_t retries;
    size_t retry_records;
    size_t chat_requests;
  };
  const Case cases[] = {
      {"validation fails twice", json::array({chat_of_content({"x"})}), LlmErrorKind::Validation, 0,
       1, 2},
      {"watchdog, then a valid answer",
       json::array({with(chat_of_writes({raw_write(content_event("a"))}), "stall_ms", 60'000),
                    chat_of_content({"valid answer"})}),
       std::nullopt, 1, 1, 2},
      {"500, then 500", json::array({with(json::object(), "status", 500)}), LlmErrorKind::Transport,
       0, 1, 2},
      {"an event nested too deeply, then a valid answer",
       json::array({with(chat_of_content({"so far"}), "error_depth", 100'000),
                    chat_of_content({"valid answer"})}),
       std::nullopt, 1, 1, 2},
      {"an error event ends both answers",
       json::array({with(chat_of_content({"valid answer"}), "error", "does not match")}),
       LlmErrorKind::Validation, 0, 1, 2},
  };
  for (const auto& c : cases) {
    script(with(json::object(), "chats", c.chats));
    auto e = engine();
    km::testing::LogCapture capture;
    GenerateRequest r = request();
    r.validator = validate_vision_note;
    auto output = llm_generate(*e, std::move(r));
    if (c.error) {
      ASSERT_FALSE(output) << c.name;
      EXPECT_EQ(output.error().kind, *c.error) << c.name;
    } else {
      ASSERT_TRUE(output) << c.name << ": " << llm_error_message(output.error());
      EXPECT_EQ(output->retries, c.retries) << c.name;
    }
    size_t retry_records = 0;
    for (const auto& record : capture.records())
      retry_records += record.text.find("\"retry\"") != std::string::npos;
    EXPECT_EQ(retry_records, c.retry_records) << c.name;
    EXPECT_EQ(requests_to("/v1/chat/completions"), c.chat_requests) << c.name;
    e->shutdown();
    std::remove(log_path().c_str());
  }
}

TEST_F(EngineTest, ShutdownStopsTheServerForGood) {
  // A start still waiting for the port line (the model loading) or for health gives up at
  // once, and no later call starts another.
  for (const json& slow_start : {with(json::object(), "port_delay_ms", 30'000),
                                 with(json::object(), "health_503_count", 1'000'000)}) {
    SCOPED_TRACE(slow_start.dump());
    script(slow_start);
    auto e = engine();
    std::optional<LlmResult<ServerLease>> started;
    std::jthread start([&] { started = e->ensure_server("test:1"); });
    ASSERT_TRUE(km::testing::eventually([&] { return starts() == 1; }));
    e->shutdown();
    start.join();
    ASSERT_FALSE(*started);
    EXPECT_EQ(started->error().kind, LlmErrorKind::Cancelled);
    EXPECT_EQ(e->ensure_server("test:1").error().kind, LlmErrorKind::Cancelled);
    EXPECT_EQ(starts(), 1u);
    EXPECT_FALSE(e->server_pid());
    std::remove(log_path().c_str());
  }
  {
    // A request whose server the shutdown stops is cut off: not retried, not a transport fault.
    script(script_of({with(chat_of_writes({}), "keepalive_ms", 20)}));
    auto e = engine();
    std::optional<LlmResult<GenerateOutput>> output;
    std::jthread generate([&] { output = llm_generate(*e, request()); });
    ASSERT_TRUE(km::testing::eventually([&] { return requests_to("/v1/chat/completions") > 0; }));
    e->shutdown();
    generate.join();
    ASSERT_FALSE(*output);
    EXPECT_EQ(output->error().kind, LlmErrorKind::Cancelled) << llm_error_message(output->error());
    EXPECT_EQ(requests_to("/v1/chat/completions"), 1u);
    EXPECT_EQ(requests_to("/tokenize"), 1u);
    EXPECT_EQ(starts(), 1u);
  }
}

TEST_F(EngineTest, BudgetDeadlineAndCancellation) {
  {
    script(json::object());
    auto e = engine();
    km::testing::LogCapture capture;
    GenerateRequest r = request({{"user", std::string(3000, 'x'), {}}});  // over 1856
    int shrinks = 0;
    r.shrinker = [&]() -> std::optional<std::vector<ChatMessage>> {
      if (++shrinks == 1) return std::vector<ChatMessage>{{"user", std::string(2000, 'y'), {}}};
      return std::nullopt;
    };
    auto output = llm_generate(*e, std::move(r));
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind, LlmErrorKind::BudgetExhausted);
    EXPECT_EQ(shrinks, 2);
    EXPECT_EQ(requests_to("/tokenize"), 2u);
    EXPECT_EQ(requests_to("/v1/chat/completions"), 0u);
    EXPECT_TRUE(capture.records().empty());
  }
  std::remove(log_path().c_str());
  {
    // The start takes longer than the whole call may: the call ends at its deadline, and the
    // start goes on for the next call.
    script(with(json::object(), "port_delay_ms", 1200));
    auto e = engine();
    GenerateRequest r = request();
    r.total_timeout = milliseconds(800);
    auto output = llm_generate(*e, std::move(r));
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind, LlmErrorKind::RequestTimeout);
    EXPECT_EQ(requests_to("/tokenize"), 0u);
    EXPECT_TRUE(e->ensure_server("test:1"));
    EXPECT_EQ(starts(), 1u);
  }
  std::remove(log_path().c_str());
  {
    script(script_of({with(chat_of_writes({raw_write(content_event("a"))}), "keepalive_ms", 20)}));
    auto e = engine();
    std::stop_source source;
    GenerateRequest r = request();
    r.cancel = source.get_token();
    // Cancel once the request is streaming, however long the start took on a busy machine.
    std::jthread canceller([&] {
      km::testing::eventually([&] { return requests_to("/v1/chat/completions") == 1; });
      source.request_stop();
    });
    auto output = llm_generate(*e, std::move(r));
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind, LlmErrorKind::Cancelled);
    EXPECT_EQ(requests_to("/v1/chat/completions"), 1u);
  }
}

TEST_F(EngineTest, ModelCheckAsksForAShortAnswerAndMapsFailures) {
  script(json::object());
  auto e = engine();
  ASSERT_TRUE(llm_verify(*e, "test:1"));
  std::vector<json> chats;
  for (const auto& line : log()) {
    if (line.is_object() && line.value("path", "") == "/v1/chat/completions")
      chats.push_back(json::parse(line["body"].get<std::string>()));
  }
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0]["n_predict"], 64);
  ASSERT_EQ(chats[0]["messages"].size(), 1u);
  EXPECT_EQ(chats[0]["messages"][0]["role"], "user");
  EXPECT_EQ(chats[0]["messages"][0]["content"], "ping");
  // A second check is answered by the running server.
  ASSERT_TRUE(llm_verify(*e, "test:1"));
  EXPECT_EQ(starts(), 1u);

  auto unknown = llm_verify(*e, "qwen3-vl:2b ");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(app_error_code(unknown.error()), "MODEL_MISSING");

  // A model the server cannot load is not one that is missing: the check says what failed.
  script(with(json::object(), "exit_before_port", true));
  auto not_loaded = llm_verify(*engine(), "other:1");
  ASSERT_FALSE(not_loaded);
  EXPECT_EQ(app_error_to_ipc(not_loaded.error()),
            "GENERATION_FAILED:日報の生成に失敗しました: モデルを読み込めませんでした: error: the "
            "model could not be loaded");

  script(with(json::object(), "port_delay_ms", 30'000));
  ServerTimings short_wait = test_timings();
  short_wait.load_wait = milliseconds(500);
  auto no_server = llm_verify(*engine(KM_STANDIN, nullptr, short_wait), "other:1");
  ASSERT_FALSE(no_server);
  EXPECT_EQ(app_error_code(no_server.error()), "OLLAMA_UNAVAILABLE");
}

TEST(Budget, SubtractionSaturates) {
  EXPECT_EQ(prompt_budget(2048, 64, 128), 1856u);
  EXPECT_EQ(prompt_budget(8192, 1536, 512), 6144u);
  EXPECT_EQ(prompt_budget(100, 64, 64), 0u);
  EXPECT_EQ(prompt_budget(10, 64, 0), 0u);
}

}  // namespace
}  // namespace km::llm
