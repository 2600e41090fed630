// The pieces of starting the model server that need no process: where its program is, which
// files a model id names, its thread count, its argument list, and reading its port from a
// line of its error output.
//
// Pure functions apart from the file checks; callable from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/error.h"
#include "model/model_catalog.h"

namespace km::llm {

// The server program's file name inside a resource folder's "bin".
inline constexpr std::string_view kServerProgram = "llama-server";

// The build tree's resource folder in development and test builds; none in a release build,
// which runs only the program of its own resource folder.
std::optional<std::filesystem::path> build_time_engine_dir();

// The first of resource/bin/llama-server and fallback/bin/llama-server that is a regular
// file, else the first candidate anyway (the missing program is reported when it is needed).
std::filesystem::path locate_engine_binary(
    const std::optional<std::filesystem::path>& resource_dir,
    const std::optional<std::filesystem::path>& fallback_dir = build_time_engine_dir());

struct ModelPaths {
  std::filesystem::path model;
  std::filesystem::path projector;
};

// The model and projector files of a catalogue id; both must be regular files.
LlmResult<ModelPaths> resolve_model_paths(const std::filesystem::path& models_dir,
                                          std::string_view model_id,
                                          const std::vector<model::ModelFiles>& models);

// The processors this process may run on less those that other work keeps busy now (rounded
// to the nearest whole one), at least 1, and at most one fewer than the processors when there
// are three or more, so that the window stays responsive; 3 when the processors are unknown.
// The server's threads wait for each other after every step, so one thread that shares its
// processor with other work holds all of them up: on a loaded machine fewer threads are faster.
uint32_t server_threads();
uint32_t server_threads_for(std::optional<uint32_t> processors, double busy_cores = 0);

// The server's command line. The API key is not on it: it goes in the environment variable
// LLAMA_API_KEY, which the server reads for the same option, since every local user can read
// a process's command line.
std::vector<std::string> llama_server_args(const ModelPaths& paths, uint32_t threads);
inline constexpr std::string_view kApiKeyVariable = "LLAMA_API_KEY";

// The port of a line holding "listening on": the digits right after the last ':' that follows
// the marker; none when there are none or they exceed 65535.
std::optional<uint16_t> parse_listening_port(std::string_view line);

}  // namespace km::llm
