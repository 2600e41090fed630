// The tiny random-weight model for tests against the real server, made once per build tree
// (the first test process makes it, the others wait for it).
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace km::llm::testing {

// The folder holding tiny-model.gguf and tiny-mmproj.gguf.
inline std::filesystem::path tiny_models_dir() {
  namespace fs = std::filesystem;
  const fs::path dir = KM_TEST_MODELS_DIR;
  fs::create_directories(dir);
  const int lock = ::open((dir / ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  ::flock(lock, LOCK_EX);
  if (!fs::exists(dir / "tiny-model.gguf") || !fs::exists(dir / "tiny-mmproj.gguf")) {
    const fs::path tools = KM_LLAMA_TOOLS_DIR;
    const fs::path staging = dir / "staging";
    const std::string command = std::string(KM_PYTHON3) + " " + KM_TINY_MODEL_SCRIPT +
                                " --gguf-py '" + (tools / "gguf-py").string() + "' --vocab '" +
                                (tools / "models" / "ggml-vocab-phi-3.gguf").string() +
                                "' --out-dir '" + staging.string() + "'";
    if (std::system(command.c_str()) == 0) {
      fs::rename(staging / "tiny-mmproj.gguf", dir / "tiny-mmproj.gguf");
      fs::rename(staging / "tiny-model.gguf", dir / "tiny-model.gguf");
    }
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return dir;
}

}  // namespace km::llm::testing
