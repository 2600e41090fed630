#include "llm/model_check.h"

namespace km::llm {

Result<void> llm_verify(LlmEngine& engine, const std::string& model_id) {
  auto answer =
      llm_generate(engine, make_request(kModelCheckProfile, model_id, {{"user", "ping", {}}}));
  if (!answer) return fail(llm_error_to_app_error(std::move(answer.error())));
  return {};
}

}  // namespace km::llm
