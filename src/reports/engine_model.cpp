#include "reports/engine_model.h"

namespace km::reports {

ModelFailure model_failure(const llm::LlmError& error) {
  ModelFailure failure;
  switch (error.kind) {
    case llm::LlmErrorKind::Validation:
      failure.kind = ModelFailure::Kind::Validation;
      break;
    case llm::LlmErrorKind::Cancelled:
      failure.kind = ModelFailure::Kind::Cancelled;
      break;
    default:
      failure.kind = ModelFailure::Kind::Other;
      break;
  }
  failure.text = llm::llm_error_message(error);
  failure.error = llm::llm_error_to_app_error(error);
  return failure;
}

std::vector<llm::ChatMessage> chat_messages(const std::vector<PromptMessage>& prompt) {
  std::vector<llm::ChatMessage> messages;
  messages.reserve(prompt.size());
  for (const auto& message : prompt) messages.push_back({message.role, message.content, {}});
  return messages;
}

ModelResult<std::string> EngineReportModel::describe_frame(const std::string& model_id,
                                                           const std::string& text,
                                                           const std::string& image_url,
                                                           const ModelCall& call) {
  auto request = llm::make_request(profiles_.note, model_id, {{"user", text, {image_url}}});
  request.cancel = call.cancel;
  request.load_watch = call.loading;
  auto output = llm::llm_generate(*engine_, std::move(request));
  if (!output) return std::unexpected(model_failure(output.error()));
  return std::move(output->text);
}

ModelResult<std::string> EngineReportModel::write_report(const std::string& model_id,
                                                         GenerationPlan& plan,
                                                         const ModelCall& call) {
  auto request =
      llm::make_request(profiles_.report, model_id, chat_messages(current_report_prompt(plan)));
  request.shrinker = [&plan]() -> std::optional<std::vector<llm::ChatMessage>> {
    auto smaller = shrink_report_prompt(plan);
    if (!smaller) return std::nullopt;
    return chat_messages(*smaller);
  };
  request.cancel = call.cancel;
  request.load_watch = call.loading;
  auto output = llm::llm_generate(*engine_, std::move(request));
  if (!output) return std::unexpected(model_failure(output.error()));
  return std::move(output->text);
}

}  // namespace km::reports
