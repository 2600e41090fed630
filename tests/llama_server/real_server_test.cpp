// The engine against the real llama-server on the tiny generated model: what the client and
// the server child rely on of the real program.
#include <gtest/gtest.h>

#include <fstream>

#include "llm/engine.h"
#include "llm/model_check.h"
#include "platform/linux/child_process.h"
#include "support/stopped_process.h"
#include "support/temp_dir.h"
#include "tiny_model.h"

namespace km::llm {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A 1x1 PNG.
constexpr const char* kPixel =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQ"
    "GAhKmMIQAAAABJRU5ErkJggg==";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class RealServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = std::make_shared<LlmEngine>(
        testing::tiny_models_dir(),
        std::vector<model::ModelFiles>{{"tiny", "tiny-model.gguf", "tiny-mmproj.gguf"}},
        KM_LLAMA_SERVER, platform::posix::make_process_spawner());
  }
  static void TearDownTestSuite() { engine_.reset(); }

  LlmClient client() {
    auto started = engine_->ensure_server("tiny");
    if (!started) ADD_FAILURE() << llm_error_message(started.error());
    return started ? started->client() : LlmClient{};
  }

  static std::shared_ptr<LlmEngine> engine_;
};
std::shared_ptr<LlmEngine> RealServer::engine_;

TEST_F(RealServer, StartsWithTheKeyInItsEnvironmentOnly) {
  const LlmClient c = client();
  const auto pid = engine_->server_pid();
  ASSERT_TRUE(pid);
  const std::string proc = "/proc/" + std::to_string(*pid);
  const std::string cmdline = read_file(proc + "/cmdline");
  EXPECT_NE(cmdline.find("--no-webui"), std::string::npos);
  EXPECT_EQ(cmdline.find(c.api_key), std::string::npos);
  EXPECT_NE(read_file(proc + "/environ").find("LLAMA_API_KEY=" + c.api_key), std::string::npos);
  // Reused while it runs.
  ASSERT_TRUE(engine_->ensure_server("tiny"));
  EXPECT_EQ(engine_->server_pid(), pid);
}

TEST_F(RealServer, TokenizeCountsAndTheKeyIsEnforced) {
  const LlmClient c = client();
  auto two = count_tokens(c, "Hello world");
  ASSERT_TRUE(two) << llm_error_message(two.error());
  auto more = count_tokens(c, "Hello world, this is a longer text with more tokens in it.");
  ASSERT_TRUE(more);
  EXPECT_GT(*two, 0u);
  EXPECT_GT(*more, *two);
  LlmClient wrong = c;
  wrong.api_key = "not-the-key";
  auto refused = count_tokens(wrong, "Hello");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().detail.find("401"), std::string::npos) << refused.error().detail;
  EXPECT_FALSE(stream_chat(wrong, {{"user", "hi", {}}}, 8, milliseconds(5000), {}));
}

TEST_F(RealServer, GenerationStreamsAnAnswerWithUsageAndFinishReason) {
  client();
  // Now and then the server takes the client for gone right after its first event and ends the
  // stream there; what came is then the answer (empty, without usage), as for any cut stream.
  // A few tries show a whole answer read with its usage and finish reason.
  // The server's own output parser may also refuse the random model's text and end the stream
  // with an error event, which fails the generation (after its one retry): tried again too.
  LlmResult<GenerateOutput> output = llm_fail(LlmErrorKind::Cancelled);
  for (int attempt = 0; attempt < 5; ++attempt) {
    output =
        llm_generate(*engine_, make_request(kModelCheckProfile, "tiny", {{"user", "ping", {}}}));
    if (!output && (output.error().kind == LlmErrorKind::Transport ||
                    output.error().kind == LlmErrorKind::Validation)) {
      continue;
    }
    ASSERT_TRUE(output) << llm_error_message(output.error());
    if (output->finish_reason != FinishReason::Other) break;
  }
  ASSERT_TRUE(output) << llm_error_message(output.error());
  EXPECT_GT(output->prompt_tokens, 0u);
  EXPECT_GT(output->completion_tokens, 0u);
  EXPECT_LE(output->completion_tokens, 64u);
  EXPECT_NE(output->finish_reason, FinishReason::Other);
  EXPECT_LE(output->retries, 1);
}

TEST_F(RealServer, TheModelCheckGetsAnAnswer) {
  // As above, a refusal of the random text by the server's parser is tried again.
  auto checked = llm_verify(*engine_, "tiny");
  for (int attempt = 1;
       attempt < 3 && !checked && app_error_code(checked.error()) == "GENERATION_FAILED";
       ++attempt) {
    checked = llm_verify(*engine_, "tiny");
  }
  ASSERT_TRUE(checked) << app_error_message(checked.error());
  auto unknown = llm_verify(*engine_, "no-such-model");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(app_error_code(unknown.error()), "MODEL_MISSING");
}

TEST_F(RealServer, AcceptsTheBodiesTheClientSends) {
  const LlmClient c = client();
  const std::vector<ChatMessage> prompt = {
      {"system", "答えは短く。", {}},
      {"user", "この画像は?", {kPixel, kPixel}},
  };
  // As above, a stream the server ends after its first event, or with an error event, is
  // tried again.
  auto answer = stream_chat(c, prompt, 16, milliseconds(30'000), {});
  auto again = [&] {
    if (answer) return answer->completion_tokens == 0;
    return answer.error().kind == LlmErrorKind::Transport ||
           answer.error().kind == LlmErrorKind::Validation;
  };
  for (int attempt = 1; attempt < 5 && again(); ++attempt) {
    answer = stream_chat(c, prompt, 16, milliseconds(30'000), {});
  }
  ASSERT_TRUE(answer) << llm_error_message(answer.error());
  EXPECT_GT(answer->completion_tokens, 0u);
}

TEST_F(RealServer, ShutdownLeavesNoServer) {
  client();
  const int pid = *engine_->server_pid();
  engine_->shutdown();
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
}

// A model file cut short (a download stopped half-way, a full disk) is named as a model the
// server could not load, with the server's own reason, not as a server that did not come up.
TEST(RealServerFaults, AModelCutShortIsALoadFailure) {
  km::testing::TempDir models;
  const fs::path tiny = testing::tiny_models_dir();
  const std::string whole = read_file(tiny / "tiny-model.gguf");
  std::ofstream(models.path() / "tiny-model.gguf", std::ios::binary)
      << whole.substr(0, whole.size() / 2);
  fs::copy_file(tiny / "tiny-mmproj.gguf", models.path() / "tiny-mmproj.gguf");
  LlmEngine engine(models.path(), {{"tiny", "tiny-model.gguf", "tiny-mmproj.gguf"}},
                   KM_LLAMA_SERVER, platform::posix::make_process_spawner());
  auto started = engine.ensure_server("tiny");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().kind, LlmErrorKind::ModelLoadFailed)
      << llm_error_debug(started.error());
  EXPECT_FALSE(started.error().detail.empty());
}

// A model check on the random model, tried again when the server's parser refused its text
// (as above); a server found unresponsive is not a refusal and is not tried again.
Result<void> check_tiny(LlmEngine& engine) {
  const std::string unresponsive =
      llm_error_message(LlmError::of(LlmErrorKind::ServerUnresponsive));
  auto checked = llm_verify(engine, "tiny");
  for (int attempt = 1;
       attempt < 3 && !checked && app_error_code(checked.error()) == "GENERATION_FAILED" &&
       app_error_message(checked.error()).find(unresponsive) == std::string::npos;
       ++attempt) {
    checked = llm_verify(engine, "tiny");
  }
  return checked;
}

// A real server stopped (as a deadlock or heavy swapping leaves it: its port takes connections,
// nothing answers) is replaced by the next call instead of failing it at its deadline.
TEST(RealServerFaults, AStoppedServerIsReplacedByTheNextCall) {
  LlmEngine engine(testing::tiny_models_dir(), {{"tiny", "tiny-model.gguf", "tiny-mmproj.gguf"}},
                   KM_LLAMA_SERVER, platform::posix::make_process_spawner());
  auto first = check_tiny(engine);
  ASSERT_TRUE(first) << app_error_message(first.error());
  const int stopped = *engine.server_pid();
  ASSERT_TRUE(km::testing::stop_process(stopped));
  auto checked = check_tiny(engine);
  ASSERT_TRUE(checked) << app_error_message(checked.error());
  EXPECT_NE(engine.server_pid(), stopped);
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(stopped)));
}

// The real server prints its port only once its model is loaded: a call that can wait no longer
// leaves it loading, and the next call gets that same server instead of loading it again.
TEST(RealServerFaults, AServerStillLoadingIsKeptForTheNextCall) {
  struct CountingSpawner : platform::ProcessSpawner {
    Result<std::unique_ptr<platform::ChildProcess>> spawn(
        const platform::SpawnRequest& request) override {
      ++spawned;
      return inner->spawn(request);
    }
    std::shared_ptr<platform::ProcessSpawner> inner = platform::posix::make_process_spawner();
    int spawned = 0;
  };
  auto spawner = std::make_shared<CountingSpawner>();
  LlmEngine engine(testing::tiny_models_dir(), {{"tiny", "tiny-model.gguf", "tiny-mmproj.gguf"}},
                   KM_LLAMA_SERVER, spawner);
  ServerWait no_time;
  no_time.give_up = std::chrono::steady_clock::now();
  auto hurried = engine.ensure_server("tiny", LlmEngine::ReuseCheck::Running, no_time);
  ASSERT_FALSE(hurried);
  EXPECT_EQ(hurried.error().kind, LlmErrorKind::RequestTimeout);
  auto lease = engine.ensure_server("tiny");
  ASSERT_TRUE(lease) << llm_error_message(lease.error());
  EXPECT_TRUE(count_tokens(lease->client(), "Hello"));
  EXPECT_EQ(spawner->spawned, 1);
}

}  // namespace
}  // namespace km::llm
