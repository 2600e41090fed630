// The report run's model calls sent to the local language-model engine: one screenshot note per
// frame and the report text, each with its own request profile (limits, budget, validator), the
// report prompt's shrink ladder as the engine's shrinker, and the run's token as cancellation.
//
// Thread-safe: every call is one independent engine request; calls block their thread.
#pragma once

#include <memory>

#include "llm/engine.h"
#include "reports/report_model.h"

namespace km::reports {

// The limits and validators of the two calls; tests shorten the answers.
struct ReportCallProfiles {
  llm::CallProfile note = llm::kScreenshotNoteProfile;
  llm::CallProfile report = llm::kReportTextProfile;
};

class EngineReportModel final : public ReportModel {
 public:
  explicit EngineReportModel(std::shared_ptr<llm::LlmEngine> engine,
                             ReportCallProfiles profiles = {})
      : engine_(std::move(engine)), profiles_(profiles) {}

  ModelResult<std::string> describe_frame(const std::string& model_id, const std::string& text,
                                          const std::string& image_url,
                                          const ModelCall& call) override;
  ModelResult<std::string> write_report(const std::string& model_id, GenerationPlan& plan,
                                        const ModelCall& call) override;

 private:
  std::shared_ptr<llm::LlmEngine> engine_;
  ReportCallProfiles profiles_;
};

// How the run treats an engine error: validation misses and cancellations apart, the rest as
// failures; the error the run returns is the engine error's command form.
ModelFailure model_failure(const llm::LlmError& error);

// The engine's messages of a text request.
std::vector<llm::ChatMessage> chat_messages(const std::vector<PromptMessage>& prompt);

}  // namespace km::reports
