#include "llm/server_args.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace km::llm {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

TEST(EngineBinary, FirstExistingCandidateElseTheResourcePath) {
  km::testing::TempDir resource, fallback;
  const fs::path in_resource = resource.path() / "bin" / "llama-server";
  const fs::path in_fallback = fallback.path() / "bin" / "llama-server";
  EXPECT_EQ(locate_engine_binary(resource.path(), fallback.path()), in_resource);
  EXPECT_EQ(locate_engine_binary(std::nullopt, fallback.path()), in_fallback);
  touch(in_fallback);
  EXPECT_EQ(locate_engine_binary(resource.path(), fallback.path()), in_fallback);
  // A folder of that name is not the program.
  fs::create_directories(in_resource);
  EXPECT_EQ(locate_engine_binary(resource.path(), fallback.path()), in_fallback);
  fs::remove(in_resource);
  touch(in_resource);
  EXPECT_EQ(locate_engine_binary(resource.path(), fallback.path()), in_resource);
  // A release build has no fallback.
  EXPECT_EQ(locate_engine_binary(std::nullopt, std::nullopt), fs::path("llama-server"));
}

TEST(ModelPaths, BothFilesMustBeRegularFiles) {
  km::testing::TempDir dir;
  const std::vector<model::ModelFiles> models = {{"m:1", "m.gguf", "p.gguf"}};
  auto missing = resolve_model_paths(dir.path(), "m:1", models);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), LlmError::model_files_missing("m:1"));
  touch(dir.path() / "m.gguf");
  fs::create_directories(dir.path() / "p.gguf");
  EXPECT_FALSE(resolve_model_paths(dir.path(), "m:1", models));
  fs::remove(dir.path() / "p.gguf");
  touch(dir.path() / "p.gguf");
  auto found = resolve_model_paths(dir.path(), "m:1", models);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->model, dir.path() / "m.gguf");
  EXPECT_EQ(found->projector, dir.path() / "p.gguf");
  EXPECT_EQ(resolve_model_paths(dir.path(), "M:1", models).error(),
            LlmError::model_files_missing("M:1"));
}

TEST(ServerCommandLine, ThreadsAndArgumentsWithoutTheKey) {
  struct Case {
    std::optional<uint32_t> processors;
    double busy;
    uint32_t expected;
  };
  // Idle: one processor spare from three on; busy: what the others leave, at least one.
  const Case threads[] = {
      {1, 0, 1},   {2, 0, 2},
      {3, 0, 2},   {4, 0, 3},
      {16, 0, 15}, {8, 0.4, 7},
      {8, 1.0, 7}, {8, 2.6, 5},
      {8, 8.0, 1}, {8, 27.0, 1},
      {2, 1.0, 1}, {8, -1.0, 7},
      {1, 1.0, 1}, {std::nullopt, 0, 3},
      {0, 5.0, 3}, {16, 12.0, 4},
  };
  for (const auto& c : threads) {
    EXPECT_EQ(server_threads_for(c.processors, c.busy), c.expected)
        << c.processors.value_or(0) << " processors, " << c.busy << " busy";
  }
  EXPECT_GE(server_threads(), 1u);
  const std::vector<std::string> expected = {
      "-m",         "/m/a b.gguf", "--mmproj",  "/m/p.gguf", "-c",         "8192",
      "--parallel", "1",           "--threads", "7",         "--no-webui", "--jinja",
      "-ngl",       "0",           "--host",    "127.0.0.1", "--port",     "0"};
  EXPECT_EQ(llama_server_args({"/m/a b.gguf", "/m/p.gguf"}, 7), expected);
}

TEST(ListeningPort, DigitsAfterTheLastColonFollowingTheMarker) {
  const std::pair<const char*, std::optional<uint16_t>> cases[] = {
      {"main: server is listening on http://127.0.0.1:51234 - starting", 51234},
      {"srv: listening on http://127.0.0.1:8080", 8080},
      {"listening on http://127.0.0.1:70000", std::nullopt},
      {"listening on http://127.0.0.1:", std::nullopt},
      {"listening on localhost", std::nullopt},
      {"main: loading model: 127.0.0.1:5000", std::nullopt},
      {"listening on http://127.0.0.1:65535x", 65535},
  };
  for (const auto& [line, port] : cases) EXPECT_EQ(parse_listening_port(line), port) << line;
}

}  // namespace
}  // namespace km::llm
