// What a report run asks of the language model, behind an interface of its own: one call per
// screenshot description and one for the report text. The program's implementation sends them
// to the local engine with the run's two request profiles; tests script the answers.
//
// Implementations must be callable from the run's worker thread and must end a call once the
// call's token is stopped.
#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "reports/generation_plan.h"
#include "util/app_error.h"

namespace km::reports {

struct ModelFailure {
  enum class Kind {
    Validation,  // no answer passed the validator
    Cancelled,
    Other,
  };
  Kind kind = Kind::Other;
  // The engine's own user text (what the vision step logs).
  std::string text;
  // The error the run returns and records.
  AppError error;
};

// What a run hands each of its model calls: the run's token, and who is told while the call
// waits for the model to be loaded (true when the wait begins, false when it ends).
struct ModelCall {
  std::stop_token cancel;
  std::function<void(bool loading)> loading;
};

template <class T>
using ModelResult = std::expected<T, ModelFailure>;

class ReportModel {
 public:
  virtual ~ReportModel() = default;

  // One or two sentences about the image (a PNG data URL); a single user message.
  virtual ModelResult<std::string> describe_frame(const std::string& model_id,
                                                  const std::string& text,
                                                  const std::string& image_url,
                                                  const ModelCall& call) = 0;

  // The report's Markdown from the plan's messages, shrinking the plan while they do not fit.
  virtual ModelResult<std::string> write_report(const std::string& model_id, GenerationPlan& plan,
                                                const ModelCall& call) = 0;
};

}  // namespace km::reports
