// The model check of the model settings: one short request to the model, starting its server
// when none runs; only whether an answer came matters.
#pragma once

#include <string>

#include "llm/engine.h"
#include "util/app_error.h"

namespace km::llm {

// Null on any answer; an engine failure as its command error (an unknown or missing model is
// ModelMissing, a server that does not come up OllamaUnavailable, no answer in time
// GenerationTimeout). Blocks for as long as a server start takes.
Result<void> llm_verify(LlmEngine& engine, const std::string& model_id);

}  // namespace km::llm
