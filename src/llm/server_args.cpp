#include "llm/server_args.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "llm/busy_cores.h"
#include "util/existing_file.h"

namespace km::llm {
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
    if (util::is_existing_file(candidate)) return candidate;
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
  if (!util::is_existing_file(paths.model) || !util::is_existing_file(paths.projector)) {
    return llm_fail(LlmError::model_files_missing(std::string(model_id)));
  }
  return paths;
}

uint32_t server_threads_for(std::optional<uint32_t> processors, double busy_cores) {
  if (!processors || *processors == 0) return 3;
  const uint32_t usable = *processors;
  const double busy = std::clamp(busy_cores, 0.0, static_cast<double>(usable));
  const auto free = static_cast<int64_t>(usable) - static_cast<int64_t>(std::llround(busy));
  const uint32_t most = usable >= 3 ? usable - 1 : usable;
  return static_cast<uint32_t>(std::clamp<int64_t>(free, 1, most));
}

uint32_t server_threads() {
  // Long enough for the counters to move on every processor, short beside a server start.
  constexpr std::chrono::milliseconds kLoadSample{100};
  const auto cpus = usable_cpus();
  std::optional<uint32_t> processors;
  if (!cpus.empty()) {
    processors = static_cast<uint32_t>(cpus.size());
  } else if (const long online = sysconf(_SC_NPROCESSORS_ONLN); online > 0) {
    processors = static_cast<uint32_t>(online);
  }
  return server_threads_for(processors, busy_cores_now(kLoadSample).value_or(0));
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
