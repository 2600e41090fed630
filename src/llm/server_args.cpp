#include "llm/server_args.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

namespace km::llm {
namespace {

bool is_existing_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::optional<std::filesystem::path> build_time_engine_dir() {
#ifdef KM_ENGINE_FALLBACK_DIR
  return std::filesystem::path(KM_ENGINE_FALLBACK_DIR);
#else
  return std::nullopt;
#endif
}

std::filesystem::path locate_engine_binary(
    const std::optional<std::filesystem::path>& resource_dir,
    const std::optional<std::filesystem::path>& fallback_dir) {
  std::vector<std::filesystem::path> candidates;
  if (resource_dir) candidates.push_back(*resource_dir / "bin" / kServerProgram);
  if (fallback_dir) candidates.push_back(*fallback_dir / "bin" / kServerProgram);
  for (const auto& candidate : candidates) {
    if (is_existing_file(candidate)) return candidate;
  }
  return candidates.empty() ? std::filesystem::path(kServerProgram) : candidates.front();
}

LlmResult<ModelPaths> resolve_model_paths(const std::filesystem::path& models_dir,
                                          std::string_view model_id,
                                          const std::vector<model::ModelFiles>& models) {
  auto entry = std::find_if(models.begin(), models.end(),
                            [&](const model::ModelFiles& files) { return files.id == model_id; });
  if (entry == models.end()) return llm_fail(LlmError::model_files_missing(std::string(model_id)));
  ModelPaths paths{models_dir / entry->gguf_file, models_dir / entry->mmproj_file};
  if (!is_existing_file(paths.model) || !is_existing_file(paths.projector)) {
    return llm_fail(LlmError::model_files_missing(std::string(model_id)));
  }
  return paths;
}

uint32_t server_threads_for(std::optional<uint32_t> processors) {
  if (!processors || *processors == 0) return 3;
  return std::max<uint32_t>(*processors - 1, 2);
}

uint32_t server_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return server_threads_for(static_cast<uint32_t>(CPU_COUNT(&set)));
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return server_threads_for(online > 0 ? std::optional<uint32_t>(online) : std::nullopt);
}

std::vector<std::string> llama_server_args(const ModelPaths& paths, uint32_t threads) {
  return {"-m",         paths.model.string(),
          "--mmproj",   paths.projector.string(),
          "-c",         "8192",
          "--parallel", "1",
          "--threads",  std::to_string(threads),
          "--no-webui", "--jinja",
          "-ngl",       "0",
          "--host",     "127.0.0.1",
          "--port",     "0"};
}

std::optional<uint16_t> parse_listening_port(std::string_view line) {
  const size_t marker = line.find("listening on");
  if (marker == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(marker);
  const size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  uint32_t port = 0;
  size_t digits = 0;
  for (size_t i = colon + 1; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
    port = port * 10 + static_cast<uint32_t>(rest[i] - '0');
    if (port > 65535) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<uint16_t>(port);
}

}  // namespace km::llm
