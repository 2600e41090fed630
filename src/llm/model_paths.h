// The folders of the model files, under the application-data folder. Neither is created here.
#pragma once

#include <filesystem>

#include "app/app.h"
#include "util/app_error.h"

namespace km::llm {

// The data folder joined with "models" and "llama".
Result<std::filesystem::path> models_dir(const app::App& app);

// The former engine's folder: the data folder joined with "ollama".
Result<std::filesystem::path> legacy_engine_dir(const app::App& app);

// An error of the model commands and the download: the variant Ollama with the text.
inline AppError model_error(std::string text) { return {ErrorKind::Ollama, std::move(text)}; }

}  // namespace km::llm
